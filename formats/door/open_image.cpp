#include "open_image.h"

#include <algorithm>
#include <iterator>
#include <memory>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

#include "d88_layout.h"
#include "open_archive.h"
#include "parallel_work.h"
#include "track_placement.h"

namespace {

constexpr char kNoMemory[] = "not enough memory to decode the file";

// A decoded disk's name: the one its format gives it, else after the format.
std::string diskNameOf(const std::string& given, const ImageFormat& format) {
  return given.empty() ? std::string("from ") + format.name : given;
}

// The row whose claim on the input is surest; nullptr when none claims it.
// The bytes the input holds, never a null pointer (an empty input holds
// none), for the claims and decoders that take a pointer and a size.
const std::uint8_t* heldBytes(const ImageInput& input) {
  static const std::uint8_t kNothing = 0;
  return input.data() != nullptr ? input.data() : &kNothing;
}

const ImageFormat* bestClaim(D88Image& image, const ImageFormat* formats, std::size_t formatCount) {
  const ImageInput& input = image.input();
  const std::size_t prefixSize = std::min(input.heldSize(), kClaimPrefixSize);
  const ImageFormat* best = nullptr;
  ClaimEvidence bestScore = kNoClaim;
  for (std::size_t i = 0; i < formatCount; ++i) {
    const ImageFormat& format = formats[i];
    ClaimEvidence score = kNoClaim;
    if (format.identify != nullptr) {
      score = format.identify(image);
    } else if (format.claims != nullptr) {
      score = format.claims(heldBytes(input), prefixSize, input.size());
    }
    if (score > bestScore) {
      best = &format;
      bestScore = score;
    }
  }
  return best;
}

// The first row, in the table's order, that claims the directory `path` (a
// directory of a format's files is told by their names alone); nullptr when
// none claims it (or it is no directory).
const ImageFormat* bestDirectoryClaim(const char* path, const ImageFormat* formats, std::size_t formatCount) {
  for (std::size_t i = 0; i < formatCount; ++i) {
    const ImageFormat& format = formats[i];
    if (format.claimsDirectory == nullptr || format.listDirectory == nullptr) continue;
    if (format.claimsDirectory(path)) return &format;
  }
  return nullptr;
}

// A disk whose tracks are decoded when the reader first asks for each: the
// tracks the whole-file decode would put at each place of the D88 track
// table, decoded the same way, and nothing else.
class TracksWhenAsked : public TrackSource {
 public:
  TracksWhenAsked(TrackListing listing, std::vector<std::uint8_t> bytes, TrackMending mending)
      : listing_(std::move(listing)),
        bytes_(std::move(bytes)),
        mending_(std::move(mending)),
        decoded_(listing_.tracks.size()),
        done_(listing_.tracks.size(), 0) {}

  // Decodes, together on the cores there are, the first listed track at
  // each physical place of `tracks` and the track placesAreKnown looks at:
  // what a reader of those tracks would decode one after another. A disk
  // read with a double step decodes the whole file instead, and these go
  // unused.
  void decodeAhead(const std::vector<int>& tracks) {
    if (!laysOutSlowly() || tracks.empty()) return;
    std::vector<std::size_t> pending;
    pending.reserve(tracks.size() + 1);
    const auto add = [&](std::size_t i) {
      if (!done_[i] && std::find(pending.begin(), pending.end(), i) == pending.end()) pending.push_back(i);
    };
    if (const std::size_t probe = placeProbe(); probe < listing_.tracks.size()) add(probe);
    for (int index : tracks) {
      if (index < 0 || index >= kTrackCount) continue;
      if (const std::size_t i = listedAt(index); i < listing_.tracks.size()) add(i);
    }
    // Each listed track's decode and flag are its own: nothing else is
    // written. Out of memory, what is not decoded yet is decoded when asked
    // and runs out there, as it would have without this.
    try {
      runInParallel(pending.size(), [&](std::size_t k) { decoded(pending[k]); });
    } catch (const std::bad_alloc&) {}
  }

  // Whether a track's place can be told without decoding the whole disk
  // (placeDecodedTracks places them all): when the disk is not one read in
  // a drive of twice its tracks, which the first even cylinder from 2 on
  // with a sound sector refutes when its cylinder byte is not half the
  // physical one (the rule of undoDoubleStep), every track stays at its
  // physical place, and one that has none in the table is left out
  // whichever way. Decodes what it looks at, kept for the reads that follow.
  bool placesAreKnown() {
    for (std::size_t i = placeProbe(); i < listing_.tracks.size(); i = placeProbe(i + 1)) {
      const DecodedTrack& track = decoded(i);
      const bool sound = std::any_of(track.sectors.begin(), track.sectors.end(),
                                     [](const DecodedSector& sector) { return sector.status != kStatusIdCrcError; });
      if (!sound) continue;
      std::vector<DecodedTrack> alone{track};
      return !undoDoubleStep(alone);
    }
    return false;
  }

  DecodedTrack decodeTrack(int index) override {
    // The first listed track at the place that holds sectors: the whole
    // decode drops tracks without sectors, and of two at one place lays
    // out the first.
    try {
      for (std::size_t i = listedAt(index); i < listing_.tracks.size(); i = listedAt(index, i + 1)) {
        const ListedTrack& listed = listing_.tracks[i];
        if (decoded(i).sectors.empty()) continue;
        // Asked once per track: what is mended is not kept.
        DecodedTrack track = std::move(decoded_[i]);
        if (mending_) mending_(index, track, listed);
        std::string problem;
        if (!fitsAD88Track(track, problem)) return {};
        return track;
      }
    } catch (const std::bad_alloc&) {
      // Out of memory mid-cut: the track reads as missing, which the cutter
      // names as it names any missing sector.
    }
    return {};
  }

  // Flux: each track is every revolution through the loop. Cells the file
  // holds decode in less time than a thread takes to start.
  bool laysOutSlowly() const override {
    return std::any_of(listing_.tracks.begin(), listing_.tracks.end(),
                       [](const ListedTrack& listed) { return static_cast<bool>(listed.decodeWith); });
  }

  int tracksDecoded() const override { return static_cast<int>(std::count(done_.begin(), done_.end(), 1)); }

 private:
  // The first listed track from `from` on at the physical place of D88
  // track `index`; the listing's size when there is none.
  std::size_t listedAt(int index, std::size_t from = 0) const {
    const int cylinder = cylinderOfTrack(index), head = headOfTrack(index);
    for (std::size_t i = from; i < listing_.tracks.size(); ++i) {
      if (listing_.tracks[i].cylinder == cylinder && listing_.tracks[i].head == head) return i;
    }
    return listing_.tracks.size();
  }

  // The first listed track from `from` on whose cylinder is even and at
  // least 2, which a double step would have read at half its place; the
  // listing's size when there is none.
  std::size_t placeProbe(std::size_t from = 0) const {
    for (std::size_t i = from; i < listing_.tracks.size(); ++i) {
      const ListedTrack& listed = listing_.tracks[i];
      if (listed.cylinder >= 2 && listed.cylinder % 2 == 0) return i;
    }
    return listing_.tracks.size();
  }

  const DecodedTrack& decoded(std::size_t i) {
    if (!done_[i]) {
      decoded_[i] = listing_.tracks[i].decode();
      done_[i] = 1;
    }
    return decoded_[i];
  }

  TrackListing listing_;
  std::vector<std::uint8_t> bytes_;  // what the listing decodes from, when the input does not hold it
  TrackMending mending_;
  // Each listed track's own, so that tracks at different places decode on
  // different threads at once (a std::vector<bool> shares its bytes).
  std::vector<DecodedTrack> decoded_;
  std::vector<char> done_;
};

bool holdsASector(const DecodedDisk& disk) {
  return std::any_of(disk.tracks.begin(), disk.tracks.end(), [](const DecodedTrack& t) { return !t.sectors.empty(); });
}

}  // namespace

const std::shared_ptr<const DecodedDisk>& noDecodedDisk() {
  static const std::shared_ptr<const DecodedDisk> none = std::make_shared<const DecodedDisk>();
  return none;
}

std::string noSectorFound(const ImageRecognition& recognition) {
  const DecodedDisk& disk = *recognition.disk;
  const std::size_t sides = std::max<std::size_t>(disk.trackSides, disk.tracks.size());
  // A disk merged from reads, or one with no track at all, has none to count.
  if (recognition.kind != ImageRecognition::Kind::kDecoded || sides == 0 || holdsASector(disk)) return "";
  return "no sector found in " + std::to_string(sides) + (sides == 1 ? " track side" : " track sides");
}

namespace {

// The door gives up on the input: nothing is held, and `reason` says why.
bool cannotRead(D88Image& image, ImageRecognition& result, std::string reason) {
  image.open(nullptr);
  result.failure = std::move(reason);
  return false;
}

// The disk as far as it is known before any track is decoded: its name
// and the reader, no tracks.
std::shared_ptr<const DecodedDisk> knownBeforeDecoding(const std::string& name, const ImageFormat& format) {
  auto known = std::make_shared<DecodedDisk>();
  known->name = name;
  known->reader = format.name;
  return known;
}

// The winning format's tracks listed, to be decoded when asked (from the
// input's bytes, or from `files` when the image is several files); false
// when they are to be decoded whole (damage, or places only the whole disk
// tells), or could not be for want of memory (`failed` then).
bool openListed(D88Image& image, ImageRecognition& result, const ImageFormat& format, const ListedFiles* files,
                const TrackMending& mending, const std::vector<int>& readFirst, bool& failed) {
  const ImageInput& input = image.input();
  failed = false;
  try {
    TrackListing listing;
    std::string problem;
    if (files != nullptr) {
      listing = files->listing;
    } else if (!format.listTracks(heldBytes(input), input.heldSize(), listing, problem)) {
      return false;
    }
    // Named as the whole decode names the disk (openDecoded).
    const std::string name = files != nullptr ? files->name : diskNameOf(listing.name, format);
    const ListedOpening opened = openOnListedTracks(image, std::move(listing), {}, name, mending, readFirst);
    if (opened == ListedOpening::kPlacesUnknown) return false;
    result.kind = ImageRecognition::Kind::kDecoded;
    result.format = format.name;
    result.disk = knownBeforeDecoding(name, format);
    failed = opened == ListedOpening::kNoMemory;
  } catch (const std::bad_alloc&) { failed = true; }
  if (failed) cannotRead(image, result, kNoMemory);
  return true;
}

// The same for a format that reads each track's bytes when it decodes the
// track: the input is handed over to the listing, which reads from it, and
// back to `image` where the tracks are to be decoded whole after all.
bool openListedAsAsked(D88Image& image, ImageRecognition& result, const ImageFormat& format,
                       const TrackMending& mending, const std::vector<int>& readFirst, bool& failed) {
  failed = false;
  const FileIdentity identity = image.identity();
  const auto input = std::make_shared<ImageInput>(image.releaseInput());
  // As far as a decode of the held bytes would see.
  const auto size = static_cast<std::size_t>(std::min<std::uint64_t>(input->size(), kMaxHeldSize));
  // Tracks decoded at once read at once where the file's reads may overlap.
  const auto oneAtATime = std::make_shared<std::mutex>();
  const FileReadAt read = [input, oneAtATime](std::uint64_t offset, std::uint8_t* into, std::size_t length) {
    if (input->readsMayOverlap()) return input->readUnheld(offset, into, length);
    const std::lock_guard<std::mutex> lock(*oneAtATime);
    return input->readUnheld(offset, into, length);
  };
  bool listed = false;
  std::string name;
  try {
    TrackListing listing;
    std::string problem;
    if (format.listTracksAsAsked(read, size, listing, problem) && image.openMemory({}, identity)) {
      // Named as the whole decode names the disk (openDecoded).
      name = diskNameOf(listing.name, format);
      const ListedOpening opened = openOnListedTracks(image, std::move(listing), {}, name, mending, readFirst);
      listed = opened != ListedOpening::kPlacesUnknown;
      failed = opened == ListedOpening::kNoMemory;
    }
  } catch (const std::bad_alloc&) { listed = failed = true; }
  if (!listed) {
    image.openInput(std::move(*input));
    return false;
  }
  if (failed) {
    cannotRead(image, result, kNoMemory);
  } else {
    result.kind = ImageRecognition::Kind::kDecoded;
    result.format = format.name;
    result.disk = knownBeforeDecoding(name, format);
  }
  return true;
}

// The input of `image` taken over with its tracks listed, when they are
// flux a track can be read again from; nullptr (the input left) otherwise.
std::shared_ptr<const HeldFlux> holdFlux(D88Image& image, const ImageFormat& format) {
  TrackListing listing;
  std::string problem;
  const ImageInput& input = image.input();
  if (!format.listTracks(heldBytes(input), input.heldSize(), listing, problem)) return nullptr;
  if (std::none_of(listing.tracks.begin(), listing.tracks.end(),
                   [](const ListedTrack& track) { return static_cast<bool>(track.decodeWith); })) {
    return nullptr;
  }
  // The listing's tracks point into the held bytes, which move with the
  // input without moving.
  auto held = std::make_shared<HeldFlux>();
  held->listing = std::move(listing);
  held->input = image.releaseInput();
  return held;
}

// The winning format's whole decode (of the input's bytes, or of `files`),
// laid out as D88 bytes that `image` is reopened on.
bool openDecoded(D88Image& image, ImageRecognition& result, const ImageFormat& format, const ListedFiles* files) {
  const ImageInput& input = image.input();
  DecodedDisk disk;
  std::string problem;
  bool whole = false;
  TrackListing held;
  try {
    whole = files != nullptr ? files->decode(disk, problem, held)
                             : format.decode(heldBytes(input), input.heldSize(), disk, problem);
  } catch (const std::bad_alloc&) { return cannotRead(image, result, kNoMemory); }
  // A decoder that met damage keeps what it decoded before it: a disk with
  // a sector is used, and the damage said.
  if (!whole && !holdsASector(disk)) {
    result.kind = ImageRecognition::Kind::kBroken;
    result.claimed = format.name;
    result.problem = problem.empty() ? "its content does not parse" : problem;
    return true;
  }
  if (!whole) {
    // Damage further on: what came before it is the disk, and the damage is
    // said with it.
    result.problem = problem.empty() ? "its content does not parse" : problem;
  }
  try {
    if (!whole) disk.notes.push_back("read only up to the damage: " + result.problem);
    if (disk.format.empty()) disk.format = format.name;
    disk.reader = format.name;
    disk.name = diskNameOf(disk.name, format);
    placeDecodedTracks(disk);
  } catch (const std::bad_alloc&) { return cannotRead(image, result, kNoMemory); }
  result.kind = ImageRecognition::Kind::kDecoded;
  result.format = disk.format;
  // The disk stands for the file it came from: an output name that is
  // that file is still known as the image.
  const FileIdentity identity = image.identity();
  try {
    if (files != nullptr && !held.tracks.empty()) {
      // The files' tracks keep what was read of them.
      auto flux = std::make_shared<HeldFlux>();
      flux->listing = std::move(held);
      result.flux = std::move(flux);
    } else if (files == nullptr && format.listTracks != nullptr) {
      result.flux = holdFlux(image, format);
    }
  } catch (const std::bad_alloc&) { return cannotRead(image, result, kNoMemory); }
  if (!openOnDisk(image, std::move(disk), identity, result.disk, problem)) return cannotRead(image, result, problem);
  return true;
}

}  // namespace

bool openOnDisk(D88Image& image, DecodedDisk disk, const FileIdentity& identity,
                std::shared_ptr<const DecodedDisk>& held, std::string& problem) {
  image.open(nullptr);
  try {
    D88Placement placement;
    if (!placeAsD88(disk, kMaxSpoolSize, placement, disk.notes, problem)) return false;
    std::shared_ptr<const DecodedDisk> shared = std::make_shared<const DecodedDisk>(std::move(disk));
    if (image.openDisk(shared, placement, identity)) {
      held = std::move(shared);
      return true;
    }
  } catch (const std::bad_alloc&) {}
  image.open(nullptr);
  problem = kNoMemory;
  return false;
}

ListedOpening openOnListedTracks(D88Image& image, TrackListing listing, std::vector<std::uint8_t> bytes,
                                 const std::string& name, const TrackMending& mending,
                                 const std::vector<int>& readFirst) {
  auto tracks = std::make_unique<TracksWhenAsked>(std::move(listing), std::move(bytes), mending);
  tracks->decodeAhead(readFirst);
  if (!tracks->placesAreKnown()) return ListedOpening::kPlacesUnknown;
  return image.useTrackSource(std::move(tracks), name, 0) ? ListedOpening::kOpened : ListedOpening::kNoMemory;
}

bool recogniseOpenImage(D88Image& image, ImageRecognition* recognition, const ImageFormat* formats,
                        std::size_t formatCount, TrackDecoding decoding, const TrackMending& mending,
                        const std::vector<int>& readFirst) {
  ImageRecognition unused;
  ImageRecognition& result = recognition != nullptr ? *recognition : unused;
  result = ImageRecognition{};
  result.inputSize = image.fileSize();
  const ImageFormat* format = bestClaim(image, formats, formatCount);
  if (format == nullptr) {
    result.kind = ImageRecognition::Kind::kNone;
    result.format.clear();
    return true;
  }
  result.winner = format->name;
  if (format->decode == nullptr) {
    result.format = format->name;
    return true;
  }
  // A format that reads a track's bytes when it decodes the track reads
  // only its headers now.
  if (decoding == TrackDecoding::kWhenAsked && format->listTracksAsAsked != nullptr) {
    bool failed = false;
    if (openListedAsAsked(image, result, *format, mending, readFirst, failed)) return !failed;
    if (!image.input().isOpen()) return false;
  }
  // A decoder takes the bytes whole; a D88 is read as far as it is asked.
  if (!image.holdWholeInput()) return false;
  // Decoded straight from the bytes the input holds: a file beyond the
  // bound is decoded as far as a pipe would be read.
  if (decoding == TrackDecoding::kWhenAsked && format->listTracks != nullptr) {
    bool failed = false;
    if (openListed(image, result, *format, nullptr, mending, readFirst, failed)) return !failed;
  }
  return openDecoded(image, result, *format, nullptr);
}

bool recogniseListedFiles(D88Image& image, const ImageFormat& format, const ListedFiles& files,
                          const FileIdentity& identity, ImageRecognition* recognition, TrackDecoding decoding,
                          const TrackMending& mending, const std::vector<int>& readFirst) {
  ImageRecognition unused;
  ImageRecognition& result = recognition != nullptr ? *recognition : unused;
  result = ImageRecognition{};
  // No file is the input: the image holds none, and stands for `identity`.
  if (!image.openMemory({}, identity)) return cannotRead(image, result, kNoMemory);
  result.inputSize = files.size;
  result.winner = format.name;
  if (decoding == TrackDecoding::kWhenAsked) {
    bool failed = false;
    if (openListed(image, result, format, &files, mending, readFirst, failed)) return !failed;
  }
  return openDecoded(image, result, format, &files);
}

bool openImage(D88Image& image, const char* path, ImageRecognition* recognition, TrackDecoding decoding,
               const TrackMending& mending, const std::vector<int>& readFirst) {
  if (recognition != nullptr) *recognition = ImageRecognition{};
  const bool standardInput = path != nullptr && path[0] == '-' && path[1] == '\0';
  // A directory is an image when a format claims it (a KryoFlux stream set).
  if (!standardInput && path != nullptr) {
    if (const ImageFormat* format = bestDirectoryClaim(path, kImageFormats, std::size(kImageFormats))) {
      ListedFiles files;
      if (format->listDirectory(path, files)) {
        return recogniseListedFiles(image, *format, files, FileIdentity{}, recognition, decoding, mending,
                                    readFirst);
      }
    }
  }
  // Every track is to be read: the whole file in one go, and one that
  // cannot be read in full is not taken for an image (a cut, which asks for
  // one disk, reads only as far as that disk).
  const ImageInput::Reading reading =
      decoding == TrackDecoding::kEvery ? ImageInput::Reading::kWhole : ImageInput::Reading::kAsAsked;
  if (!(standardInput ? image.openStandardInput(reading) : image.open(path, reading))) return false;
  if (path == nullptr) return true;
  if (holdsAnArchive(image)) {
    ImageRecognition unused;
    // An archive is unpacked from its bytes whole.
    if (!image.holdWholeInput()) return false;
    return openArchiveImages(image, recognition != nullptr ? *recognition : unused, decoding, mending, readFirst);
  }
  return recogniseOpenImage(image, recognition, kImageFormats, std::size(kImageFormats), decoding, mending, readFirst);
}
