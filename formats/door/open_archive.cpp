#include "open_archive.h"

#include <cstring>
#include <iterator>
#include <new>
#include <string>
#include <utility>

#include "archive_members.h"
#include "d88_layout.h"
#include "kryoflux.h"

namespace {

constexpr char kNoMemory[] = "not enough memory to unpack the archive";
// Where a D88 disk header keeps the disk's size (little-endian 32 bits).
constexpr std::size_t kSizeFieldOffset = 0x1c;

// One image of an archive: a member, or a folder's KryoFlux track files.
struct ArchiveImage {
  std::string name;
  std::vector<std::uint8_t>* bytes = nullptr;  // a member's
  bool streamSet = false;
  std::string folder;  // the stream set's, with its '/'
  KryoFluxFiles files;
};

// The folder part of a member's path, with its last '/' or '\'; the file
// name is what follows.
std::size_t fileNameAt(const std::string& path) {
  const std::size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? 0 : slash + 1;
}

// The archive's images in archive order; a stream set takes the place of
// its first track file.
std::vector<ArchiveImage> imagesOf(ArchiveContents& contents) {
  std::vector<ArchiveImage> images;
  for (ArchiveMember& member : contents.members) {
    const std::size_t at = fileNameAt(member.name);
    unsigned track = 0;
    if (kryoFluxTrackFile(member.name.substr(at), track)) {
      const std::string folder = member.name.substr(0, at);
      auto set = images.begin();
      while (set != images.end() && !(set->streamSet && set->folder == folder)) ++set;
      if (set == images.end()) {
        ArchiveImage image;
        image.name = folder;
        image.streamSet = true;
        image.folder = folder;
        images.push_back(std::move(image));
        set = std::prev(images.end());
      }
      // The first of two files of one name is the track, as a folder holds one.
      set->files.emplace(track, std::move(member.bytes));
      continue;
    }
    ArchiveImage image;
    image.name = member.name;
    image.bytes = &member.bytes;
    images.push_back(std::move(image));
  }
  return images;
}

// The row that claims a folder of stream files, which an archive's folder
// of them is.
const ImageFormat& streamSetFormat() {
  for (const ImageFormat& format : kImageFormats) {
    if (format.claimsDirectory == isKryoFluxStreamSet) return format;
  }
  return kImageFormats[0];  // not reached: the table has the row
}

// Opens one image of the archive in `part` as the door opens a file.
bool openPart(D88Image& part, ArchiveImage& image, const FileIdentity& identity, ImageRecognition& recognition,
              TrackDecoding decoding, const TrackMending& mending, const std::vector<int>& readFirst) {
  if (image.streamSet) {
    ListedFiles files;
    listKryoFluxFiles(std::move(image.files), files);
    return recogniseListedFiles(part, streamSetFormat(), files, identity, &recognition, decoding, mending, readFirst);
  }
  if (!part.openMemory(std::move(*image.bytes), identity)) {
    recognition.failure = kNoMemory;
    return false;
  }
  return recogniseOpenImage(part, &recognition, kImageFormats, std::size(kImageFormats), decoding, mending, readFirst);
}

// The name of an image of the archive in a note.
std::string shownMember(const ArchiveImage& image) {
  return image.name.empty() ? std::string("the archive's ") + (image.streamSet ? "stream set" : "member") : image.name;
}

// Appends the disks of `part` (an image of several, opened) to `layout`
// as D88 bytes, each disk's member to `members`; notes say what was left
// out or changed.
void appendDisks(D88Image& part, const std::string& name, std::vector<std::uint8_t>& layout,
                 std::vector<std::string>& members, std::vector<std::string>& notes) {
  // A decoded member is a disk of the model: the D88 writer lays it out
  // here, the one place several images become one file of several disks.
  std::vector<std::uint8_t> written;
  if (part.disk() != nullptr) {
    std::vector<std::string> unused;
    std::string problem;
    if (!layOutAsD88(*part.disk(), kMaxSpoolSize, written, unused, problem)) {
      notes.push_back(name + ": disk 0 left out: the layout would be too large");
      return;
    }
  }
  const std::uint8_t* bytes = part.disk() != nullptr ? written.data() : part.input().data();
  const std::uint64_t held = part.disk() != nullptr ? written.size() : part.input().heldSize();
  for (int disk = 0; disk < part.diskCount(); ++disk) {
    if (static_cast<int>(members.size()) == kMaxDisks) {
      notes.push_back(name + ": left out from disk " + std::to_string(disk) + " on: more than " +
                      std::to_string(kMaxDisks) + " disks");
      return;
    }
    part.selectDisk(disk);
    const std::uint64_t offset = part.diskOffset(disk);
    const std::uint64_t end = std::min<std::uint64_t>(offset + part.diskSize(), held);
    const std::uint64_t length = end > offset ? end - offset : 0;
    if (length < static_cast<std::uint64_t>(kDiskHeaderSize) || layout.size() + length > kMaxSpoolSize) {
      notes.push_back(name + ": disk " + std::to_string(disk) + " left out: " +
                      (length < static_cast<std::uint64_t>(kDiskHeaderSize) ? "too short for a disk header"
                                                                            : "the layout would be too large"));
      return;
    }
    const std::size_t at = layout.size();
    layout.insert(layout.end(), bytes + offset, bytes + end);
    // A disk cut short would reach into the next member's bytes: it ends
    // where its bytes do, as the last disk of a file cut short does.
    if (length < part.diskSize()) {
      for (int k = 0; k < 4; ++k)
        layout[at + kSizeFieldOffset + static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(length >> (8 * k));
      notes.push_back(name + ": disk " + std::to_string(disk) + " is cut short: its size field (" +
                      std::to_string(part.diskSize()) + ") is taken as the " + std::to_string(length) +
                      " bytes it has");
    }
    members.push_back(name);
  }
}

}  // namespace

bool holdsAnArchive(D88Image& image) {
  if (archiveKindOf(image.input()) == ArchiveKind::kNone) return false;
  return !(image.diskCount() > 0 && image.chainEnd() == image.fileSize());
}

bool openArchiveImages(D88Image& image, ImageRecognition& result, TrackDecoding decoding, const TrackMending& mending,
                       const std::vector<int>& readFirst) {
  const FileIdentity identity = image.identity();
  const std::uint64_t archiveSize = image.fileSize();
  const std::string kind = archiveKindName(archiveKindOf(image.input()));
  ArchiveContents contents;
  std::string failure;
  const auto fail = [&](std::string reason) {
    image.open(nullptr);
    result = ImageRecognition{};
    result.failure = std::move(reason);
    return false;
  };
  try {
    if (!readArchive(image.input(), contents, failure)) return fail(failure);
    // The members hold what is needed now.
    image.open(nullptr);
    std::vector<ArchiveImage> images = imagesOf(contents);
    std::vector<std::string> notes;
    if (contents.cutShort)
      notes.push_back("only the first " + std::to_string(contents.members.size()) + " members of the archive (" +
                      std::to_string(kMaxArchiveBytes >> 20) + " MiB at most) are read");
    if (images.size() == 1) {
      if (!openPart(image, images.front(), identity, result, decoding, mending, readFirst)) return fail(result.failure);
      result.archive = kind;
      // The input is the archive, whatever the member's own length.
      result.inputSize = archiveSize;
      result.diskMembers.assign(static_cast<std::size_t>(image.diskCount()), images.front().name);
      if (result.kind == ImageRecognition::Kind::kDecoded) result.notes = std::move(notes);
      return true;
    }
    // Several: each read alone, whole, and its disks laid end to end.
    std::vector<std::uint8_t> layout;
    std::vector<std::string> members;
    std::string formats;
    for (ArchiveImage& one : images) {
      D88Image part;
      ImageRecognition recognition;
      if (!openPart(part, one, identity, recognition, TrackDecoding::kEvery, {}, {}))
        return fail(shownMember(one) + ": " + (recognition.failure.empty() ? kNoMemory : recognition.failure));
      const std::string name = shownMember(one);
      if (recognition.kind == ImageRecognition::Kind::kNone || part.diskCount() == 0) {
        notes.push_back(name + ": not a disk image; left out");
        continue;
      }
      if (recognition.kind == ImageRecognition::Kind::kBroken) {
        notes.push_back(name + ": carries the signature of " + recognition.claimed +
                        " but cannot be read as one: " + recognition.problem + "; left out");
        continue;
      }
      const std::size_t before = members.size();
      appendDisks(part, one.name, layout, members, notes);
      if (members.size() == before) continue;
      formats += (formats.empty() ? "" : "; ") + recognition.format;
      // The decoders' notes of the image as a whole; those of each track
      // belong to a report of that member alone.
      for (const std::string& note : recognition.notes) notes.push_back(name + ": " + note);
      for (const std::string& note : recognition.disk->notes) notes.push_back(name + ": " + note);
    }
    contents = ArchiveContents{};
    if (!image.openMemory(std::move(layout), identity)) return fail(kNoMemory);
    result = ImageRecognition{};
    result.archive = kind;
    result.diskMembers = std::move(members);
    result.inputSize = archiveSize;
    if (result.diskMembers.empty()) {
      result.kind = ImageRecognition::Kind::kNone;
      result.format.clear();
    } else {
      result.kind = ImageRecognition::Kind::kDecoded;
      const std::size_t disks = result.diskMembers.size();
      result.format = kind + " archive, " + std::to_string(disks) + (disks == 1 ? " disk: " : " disks: ") + formats;
    }
    result.notes = std::move(notes);
    return true;
  } catch (const std::bad_alloc&) { return fail(kNoMemory); }
}
