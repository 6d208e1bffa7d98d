// The page's service worker, for a page served over http(s): it keeps the
// page's own files (all there is: the page carries the programs inside it)
// so that the page opens and cuts with the network gone, and lets it be
// installed as an app. It fetches nothing but those files.
'use strict';

// Named by the page's content (filled in at build time): a new build gets a
// cache of its own and the old one is dropped.
const CACHE = 'vorindal-cut-@VERSION@';
const FILES = ['./', 'index.html', 'manifest.webmanifest', 'icon.svg'];

self.addEventListener('install', event => {
  event.waitUntil(caches.open(CACHE).then(cache => cache.addAll(FILES)).then(() => self.skipWaiting()));
});

self.addEventListener('activate', event => {
  event.waitUntil(caches.keys()
    .then(names => Promise.all(names.filter(name => name !== CACHE).map(name => caches.delete(name))))
    .then(() => self.clients.claim()));
});

self.addEventListener('fetch', event => {
  const request = event.request;
  if (request.method !== 'GET' || new URL(request.url).origin !== self.location.origin) return;
  event.respondWith(caches.open(CACHE).then(cache =>
    cache.match(request, { ignoreSearch: true }).then(kept => kept || fetch(request))));
});
