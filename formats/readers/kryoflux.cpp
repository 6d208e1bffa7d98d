#include "kryoflux.h"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <utility>
#include <vector>

#include "bitstream_disk.h"
#include "d88_image.h"
#include "flux_track_number.h"
#include "image_input.h"
#include "parallel_work.h"
#include "readers.h"
#include "scp_track.h"
#include "sector_reading.h"

namespace {

// What the disk of a stream set is called, decoded whole or a track at a time.
constexpr char kDiskName[] = "KryoFlux streams";
constexpr std::uint8_t kFlux2Last = 0x07;
constexpr std::uint8_t kNop1 = 0x08;
constexpr std::uint8_t kNop2 = 0x09;
constexpr std::uint8_t kNop3 = 0x0A;
constexpr std::uint8_t kOverflow16 = 0x0B;
constexpr std::uint8_t kFlux3 = 0x0C;
constexpr std::uint8_t kOob = 0x0D;
constexpr std::uint8_t kOobStreamInfo = 0x01;
constexpr std::uint8_t kOobIndex = 0x02;
constexpr std::uint8_t kOobStreamEnd = 0x03;
constexpr std::uint8_t kOobKfInfo = 0x04;
constexpr std::uint8_t kOobEnd = 0x0D;
constexpr std::size_t kOobHeaderSize = 4;  // 0x0D, type, size
constexpr std::uint32_t kOverflowTicks = 0x10000;

// The sample clock when no KFInfo names one, in millihertz: 24,027,428.57 Hz.
constexpr std::uint64_t kDefaultSampleClockMilliHz = 24027428571;
// A clock outside 1 MHz to 1 GHz is no KryoFlux's.
constexpr std::uint64_t kMinSampleClockMilliHz = 1000000000;
constexpr std::uint64_t kMaxSampleClockMilliHz = 1000000000000;
// The SCP revolutions the tracks are handed over in: 25 ns ticks, 4 x 10^7
// a second, so 4 x 10^10 per second in millihertz.
constexpr std::uint64_t kScpTicksPerSecondMilli = 40000000000;
// Ticks of the sample clock a track may span: minutes, far beyond any
// number of revolutions, and small enough that the conversion to SCP ticks
// cannot wrap.
// How much of a refused clock's text a problem shows.
constexpr std::size_t kMaxShownClock = 24;
constexpr std::uint64_t kMaxTrackSamples = std::uint64_t{1} << 34;
constexpr int kFractionBits = 24;
// The most files a set holds: SCP's 168 tracks.
constexpr unsigned kMaxCylinder = 83;
constexpr unsigned kMaxRevolutions = 255;
// A track file longer than this is no track.
constexpr std::uintmax_t kMaxTrackFileSize = std::uintmax_t{64} << 20;

// "track07.1.raw" -> cylinder 7, side 1.
bool trackFileName(const std::string& name, unsigned& cylinder, unsigned& side) {
  if (name.size() != 13 || name.compare(0, 5, "track") != 0 || name.compare(9, 4, ".raw") != 0 || name[7] != '.') {
    return false;
  }
  if (name[5] < '0' || name[5] > '9' || name[6] < '0' || name[6] > '9' || (name[8] != '0' && name[8] != '1'))
    return false;
  cylinder = static_cast<unsigned>((name[5] - '0') * 10 + (name[6] - '0'));
  side = static_cast<unsigned>(name[8] - '0');
  return cylinder <= kMaxCylinder;
}

// The track files of the set, by SCP track number (2 x cylinder + side).
std::map<unsigned, std::filesystem::path> trackFiles(const char* directory) {
  std::map<unsigned, std::filesystem::path> files;
  std::error_code error;
  std::filesystem::directory_iterator it(directory, error);
  for (; !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
    unsigned track = 0;
    if (kryoFluxTrackFile(it->path().filename().string(), track)) files[track] = it->path();
  }
  return files;
}

// Where the set's track files come from: a directory, or bytes held (an
// archive's members).
struct TrackFiles {
  std::map<unsigned, std::filesystem::path> paths;
  KryoFluxFiles held;
  bool inMemory = false;

  std::vector<unsigned> numbers() const {
    std::vector<unsigned> numbers;
    if (inMemory) {
      for (const auto& file : held) numbers.push_back(file.first);
    } else {
      for (const auto& file : paths) numbers.push_back(file.first);
    }
    return numbers;
  }
  bool read(unsigned number, std::vector<std::uint8_t>& bytes, std::string& problem) const;
  // The length of track file `number`; 0 when it cannot be told.
  std::uint64_t size(unsigned number) const;
};

// The digits of "sck=24027428.5714285" as millihertz; false when there are
// none or too many.
bool parseClock(const std::string& text, std::uint64_t& milliHz) {
  std::uint64_t whole = 0;
  std::size_t i = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    if (whole > kMaxSampleClockMilliHz) return false;
    whole = whole * 10 + static_cast<std::uint64_t>(text[i] - '0');
  }
  if (i == 0) return false;
  std::uint64_t fraction = 0, scale = 1;
  if (i < text.size() && text[i] == '.') {
    for (++i; i < text.size() && text[i] >= '0' && text[i] <= '9' && scale < 10000; ++i, scale *= 10) {
      fraction = fraction * 10 + static_cast<std::uint64_t>(text[i] - '0');
    }
  }
  // Rounded to the millihertz from four decimals.
  milliHz = whole * 1000 + (fraction * 10000 / scale + 5) / 10;
  return true;
}

// The value of `name` in a KFInfo text such as "sck=24027428.5714285,
// ick=3003428.5714285625".
bool kfInfoValue(const std::string& text, const std::string& name, std::string& value) {
  std::size_t at = 0;
  while ((at = text.find(name + "=", at)) != std::string::npos) {
    if (at == 0 || text[at - 1] == ' ' || text[at - 1] == ',') {
      const std::size_t from = at + name.size() + 1;
      const std::size_t to = text.find(',', from);
      value = text.substr(from, to == std::string::npos ? std::string::npos : to - from);
      return true;
    }
    at += name.size();
  }
  return false;
}

using TrackStream = KryoFluxStream;

struct PendingIndex {
  std::uint32_t position;
  std::uint32_t sampleCounter;
};

}  // namespace

bool readKryoFluxStream(const std::vector<std::uint8_t>& bytes, KryoFluxStream& stream, std::string& problem) {
  stream = KryoFluxStream{};
  stream.clockMilliHz = kDefaultSampleClockMilliHz;
  std::vector<PendingIndex> pending;
  std::vector<std::uint32_t> fluxPositions;  // stream position where each value's block began
  // At most one value a byte: room for all of them, written through
  // pointers of this function's own (the loop then keeps its place in
  // registers) and cut to the values there were at the end.
  const std::size_t size = bytes.size();
  stream.flux.resize(size);
  fluxPositions.resize(size);
  std::uint64_t* const flux = stream.flux.data();
  std::uint32_t* const fluxAt = fluxPositions.data();
  std::size_t values = 0;
  std::uint64_t position = 0;  // bytes of the stream so far, OOB blocks not counted
  std::uint64_t now = 0;
  std::uint64_t overflow = 0;
  std::uint64_t blockStart = 0;
  bool inValue = false;
  std::size_t i = 0;
  bool ended = false;
  auto addFlux = [&](std::uint64_t value) {
    now += overflow + value;
    overflow = 0;
    flux[values] = now;
    fluxAt[values++] = static_cast<std::uint32_t>(blockStart);
    inValue = false;
  };
  while (i < size && !ended) {
    const std::uint8_t op = bytes[i];
    // Most of a stream: runs of Flux1 values with nothing before them.
    if (op > kOob && !inValue && overflow == 0) {
      const std::uint8_t* const in = bytes.data();
      std::size_t j = i;
      std::uint64_t time = now;
      do {
        time += in[j];
        flux[values] = time;
        fluxAt[values++] = static_cast<std::uint32_t>(position + (j - i));
        ++j;
      } while (j < size && in[j] > kOob);
      now = time;
      position += j - i;
      i = j;
      continue;
    }
    if (!inValue && op != kOob) {
      blockStart = position;
      inValue = op <= kFlux2Last || op == kOverflow16 || op == kFlux3 || op > kOob;
    }
    if (op <= kFlux2Last) {
      if (size - i < 2) break;
      addFlux((std::uint64_t{op} << 8) | bytes[i + 1]);
      i += 2;
      position += 2;
    } else if (op == kNop1 || op == kNop2 || op == kNop3) {
      const std::size_t length = std::size_t{op} - kNop1 + 1;
      if (size - i < length) break;
      i += length;
      position += length;
    } else if (op == kOverflow16) {
      overflow += kOverflowTicks;
      ++i;
      ++position;
    } else if (op == kFlux3) {
      if (size - i < 3) break;
      addFlux((std::uint64_t{bytes[i + 1]} << 8) | bytes[i + 2]);
      i += 3;
      position += 3;
    } else if (op == kOob) {
      if (size - i < 2) break;
      const std::uint8_t type = bytes[i + 1];
      if (type == kOobEnd) {
        ended = true;
        break;
      }
      if (size - i < kOobHeaderSize) break;
      const std::size_t length = std::size_t{bytes[i + 2]} | (std::size_t{bytes[i + 3]} << 8);
      if (length > size - i - kOobHeaderSize) {
        problem = "an OOB block at byte " + std::to_string(i) + " passes the end of the file";
        return false;
      }
      const std::uint8_t* body = bytes.data() + i + kOobHeaderSize;
      if (type == kOobStreamInfo && length >= 8 && readLe32(body) != position) {
        problem = "the stream info at byte " + std::to_string(i) + " says stream position " +
                  std::to_string(readLe32(body)) + " where " + std::to_string(position) +
                  " bytes came before: data was lost";
        return false;
      }
      if (type == kOobIndex && length >= 12) pending.push_back({readLe32(body), readLe32(body + 4)});
      if (type == kOobStreamEnd && length >= 8 && readLe32(body + 4) != 0) {
        problem = "the stream ends with result code " + std::to_string(readLe32(body + 4));
        return false;
      }
      if (type == kOobKfInfo) {
        const std::string text(reinterpret_cast<const char*>(body), length);
        std::string value;
        std::uint64_t milliHz = 0;
        if (kfInfoValue(text, "sck", value)) {
          if (!parseClock(value, milliHz) || milliHz < kMinSampleClockMilliHz || milliHz > kMaxSampleClockMilliHz) {
            // The value is the file's own text: shown printable and short.
            problem = "the sample clock sck=" +
                      printableText(reinterpret_cast<const std::uint8_t*>(value.data()), value.size(), kMaxShownClock) +
                      " is no KryoFlux's";
            return false;
          }
          stream.clockMilliHz = milliHz;
        }
      }
      i += kOobHeaderSize + length;
    } else {
      addFlux(op);
      ++i;
      ++position;
    }
    if (now + overflow > kMaxTrackSamples) {
      problem = "the stream spans more than " + std::to_string(kMaxTrackSamples) + " sample clock ticks";
      return false;
    }
  }
  if (!ended && i < size) {
    problem = "the stream is cut short inside a block at byte " + std::to_string(i);
    return false;
  }
  if (now > kMaxTrackSamples) {
    problem = "the stream spans more than " + std::to_string(kMaxTrackSamples) + " sample clock ticks";
    return false;
  }
  stream.flux.resize(values);
  fluxPositions.resize(values);
  // Each index lies in the first value whose block starts at or after its
  // position, its sample counter after the transition before that value.
  std::size_t next = 0;
  for (const PendingIndex& index : pending) {
    // The blocks' positions only grow.
    next = static_cast<std::size_t>(
        std::lower_bound(fluxPositions.begin() + static_cast<std::ptrdiff_t>(next), fluxPositions.end(),
                         index.position) -
        fluxPositions.begin());
    const std::uint64_t before = next == 0 ? 0 : stream.flux[next - 1];
    std::uint64_t at = before + index.sampleCounter;
    // A counter that runs past the value it lies in is held at its end.
    if (next < stream.flux.size()) at = std::min(at, stream.flux[next]);
    if (!stream.indexes.empty() && at < stream.indexes.back()) {
      problem = "the indexes are out of order";
      return false;
    }
    stream.indexes.push_back(at);
  }
  if (stream.indexes.size() < 2) {
    problem = "the stream holds " + std::to_string(stream.indexes.size()) + " index" +
              (stream.indexes.size() == 1 ? "" : "es") + ": no whole revolution";
    return false;
  }
  return true;
}

namespace {

bool readTrackFile(const std::filesystem::path& path, std::vector<std::uint8_t>& bytes, std::string& problem) {
  // Through the one input, as every image is read. Only a regular file: a
  // FIFO in the set would wait for a writer that may never come.
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) {
    problem = "it is no regular file";
    return false;
  }
  ImageInput input;
  if (!input.open(path.string().c_str())) {
    problem = "it cannot be opened or read";
    return false;
  }
  if (input.size() > kMaxTrackFileSize || input.heldSize() != input.size()) {
    problem = "it is longer than " + std::to_string(kMaxTrackFileSize) + " bytes";
    return false;
  }
  try {
    bytes.assign(input.data(), input.data() + input.heldSize());
  } catch (const std::bad_alloc&) {
    problem = "it cannot be read in full";
    return false;
  }
  return true;
}

bool TrackFiles::read(unsigned number, std::vector<std::uint8_t>& bytes, std::string& problem) const {
  if (!inMemory) return readTrackFile(paths.at(number), bytes, problem);
  const std::vector<std::uint8_t>& file = held.at(number);
  if (file.size() > kMaxTrackFileSize) {
    problem = "it is longer than " + std::to_string(kMaxTrackFileSize) + " bytes";
    return false;
  }
  try {
    bytes = file;
  } catch (const std::bad_alloc&) {
    problem = "it cannot be read in full";
    return false;
  }
  return true;
}

std::uint64_t TrackFiles::size(unsigned number) const {
  if (inMemory) return held.at(number).size();
  std::error_code error;
  const std::uintmax_t size = std::filesystem::file_size(paths.at(number), error);
  return error ? 0 : size;
}

// How many bytes of track files are read at once, however many threads ask
// (and always one file, however long): a file being read holds its bytes
// and its stream, up to 12 bytes more for each of its bytes, until it is
// made SCP revolutions.
constexpr std::uint64_t kBytesReadAtOnce = std::uint64_t{64} << 20;

// Where the track files are read, no more at once than kBytesReadAtOnce.
class ReadingRoom {
 public:
  void enter(std::uint64_t bytes) {
    std::unique_lock<std::mutex> lock(mutex_);
    room_.wait(lock, [&] { return inside_ == 0 || inside_ + bytes <= kBytesReadAtOnce; });
    inside_ += bytes;
  }
  void leave(std::uint64_t bytes) {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      inside_ -= bytes;
    }
    room_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable room_;
  std::uint64_t inside_ = 0;
};

// The SCP reader's tick, in which the revolutions are handed over.
constexpr std::uint32_t kScpTickNs = 25;

// One track's revolutions as SCP revolutions of 25 ns ticks: big-endian
// 16-bit values, 0 for each 65,536 ticks more, each revolution starting at
// its index (cut at the index, as the SCP reader calls it).
struct ScpTrack {
  std::size_t revolutions = 0;  // index-to-index spans the file holds
  ScpFluxTrack layout;          // those the SCP reader reads: an empty span is none
  std::vector<std::uint8_t> flux;
};

// Each index-to-index span of `stream` a revolution.
ScpTrack scpTrackOf(const TrackStream& stream, unsigned number) {
  // SCP ticks per sample tick, in fixed point: below 2^36 shifted by 24,
  // so below 2^60.
  const std::uint64_t ratio = (kScpTicksPerSecondMilli << kFractionBits) / stream.clockMilliHz;
  // Below 2^34 samples times a ratio below 2^30 (the clock is 1 MHz or
  // more): no wrap.
  auto ticks = [ratio](std::uint64_t samples) { return (samples * ratio) >> kFractionBits; };
  ScpTrack track;
  track.layout.cylinder = static_cast<int>(number / 2);
  track.layout.head = static_cast<int>(number % 2);
  // Room for every value; a long gap's overflows make more as they come.
  track.flux.resize(2 * stream.flux.size());
  std::uint8_t* flux = track.flux.data();
  std::size_t out = 0;
  const std::size_t count = std::min<std::size_t>(stream.indexes.size() - 1, kMaxRevolutions);
  std::size_t f = 0;
  for (std::size_t r = 0; r < count; ++r) {
    const std::uint64_t from = stream.indexes[r], to = stream.indexes[r + 1];
    while (f < stream.flux.size() && stream.flux[f] <= from) ++f;
    std::uint64_t last = ticks(from);
    const std::size_t at = out;
    std::uint32_t values = 0;
    for (; f < stream.flux.size() && stream.flux[f] <= to; ++f) {
      const std::uint64_t now = ticks(stream.flux[f]);
      std::uint64_t value = now - last;
      last = now;
      // Two bytes for each 65,536 ticks and two for the rest: at most 2^34
      // samples of at most 40 ticks each, so the count fits 32 bits.
      const std::size_t need = 2 * static_cast<std::size_t>(value >> 16) + 2;
      if (need > track.flux.size() - out) {
        track.flux.resize(2 * track.flux.size() + need);
        flux = track.flux.data();
      }
      for (; value >= 0x10000; value -= 0x10000, ++values) {
        flux[out++] = 0;
        flux[out++] = 0;
      }
      if (value == 0) value = 1;  // 0 is SCP's overflow
      flux[out++] = static_cast<std::uint8_t>(value >> 8);
      flux[out++] = static_cast<std::uint8_t>(value);
      ++values;
    }
    const auto duration = static_cast<std::uint32_t>(ticks(to) - ticks(from));
    ++track.revolutions;
    // A span of no time and no flux (two indexes at one moment) is no
    // revolution, as an SCP entry of neither is none.
    if (values != 0 || duration != 0) track.layout.revolutions.push_back({duration, values, at});
  }
  track.flux.resize(out);
  return track;
}

// "track07.1.raw" of SCP track number 15.
std::string trackFileOf(unsigned number) {
  char name[32];
  std::snprintf(name, sizeof name, "track%02u.%u.raw", number / 2, number % 2);
  return name;
}

// A stream set whose track files are each read when first asked, once:
// every decode of a track, and every decode of it again with other
// settings of the loop, reads the bytes its file held then. A file changed
// after that is not looked at again; one removed, cut short or broken when
// it is first read is a track that reads as nothing.
class StreamSet {
 public:
  explicit StreamSet(TrackFiles files) : files_(std::move(files)) {
    for (unsigned number : files_.numbers()) {
      Entry& entry = entries_[number];
      const std::uint64_t size = files_.size(number);
      entry.size = std::min<std::uint64_t>(size, kMaxTrackFileSize);
      size_ += size;
    }
  }

  const TrackFiles& files() const { return files_; }
  // The files' lengths together, as they were listed.
  std::uint64_t size() const { return size_; }

  // Track `number` (a file of the set) as SCP revolutions; nullptr, with
  // `problem`, when its file could not be read or holds a broken stream.
  // Out of memory it throws std::bad_alloc and keeps nothing.
  const ScpTrack* track(unsigned number, std::string& problem) {
    Entry& entry = entries_.at(number);
    const std::lock_guard<std::mutex> lock(entry.mutex);
    if (!entry.read) {
      // A file changed since the listing is read as it is now; its length
      // then only bounds the read the less well.
      room_.enter(entry.size);
      struct Leave {
        ReadingRoom& room;
        std::uint64_t bytes;
        ~Leave() { room.leave(bytes); }
      } leave{room_, entry.size};
      std::vector<std::uint8_t> bytes;
      TrackStream stream;
      std::string why;
      if (files_.read(number, bytes, why) && readKryoFluxStream(bytes, stream, why)) {
        std::vector<std::uint8_t>().swap(bytes);
        entry.track = std::make_unique<const ScpTrack>(scpTrackOf(stream, number));
      }
      entry.problem = why;
      entry.read = true;
    }
    problem = entry.problem;
    return entry.track.get();
  }

  // Track `number` decoded with the loop following `settings`; a track
  // whose file does not read has no sector. `cellNs` gets the cell it was
  // read at.
  DecodedTrack decode(unsigned number, const FluxPllSettings& settings, std::uint32_t& cellNs) {
    cellNs = 0;
    std::string problem;
    const ScpTrack* scp = track(number, problem);
    if (scp == nullptr || scp->layout.revolutions.empty()) {
      DecodedTrack nothing;
      nothing.cylinder = static_cast<int>(number / 2);
      nothing.head = static_cast<int>(number % 2);
      return nothing;
    }
    return decodeScpTrack(scp->flux.data(), scp->layout, kScpTickNs, false, settings,
                          [this] { return diskCellNs(); }, cellNs);
  }

  // The cell most of the set's tracks show (the median of their
  // estimates), for a track whose own flux shows none that reads: it reads
  // every track file not read yet.
  std::uint32_t diskCellNs() {
    const std::lock_guard<std::mutex> lock(cellMutex_);
    if (!cellKnown_) {
      std::vector<std::uint32_t> estimates;
      for (const auto& entry : entries_) {
        std::string problem;
        const ScpTrack* scp = track(entry.first, problem);
        if (scp == nullptr || scp->layout.revolutions.empty()) continue;
        estimates.push_back(scpTrackCellEstimateNs(scp->flux.data(), scp->layout, kScpTickNs));
      }
      std::sort(estimates.begin(), estimates.end());
      cellNs_ = estimates.empty() ? 0 : estimates[estimates.size() / 2];
      cellKnown_ = true;
    }
    return cellNs_;
  }

 private:
  struct Entry {
    std::mutex mutex;
    std::uint64_t size = 0;  // as listed
    bool read = false;
    std::unique_ptr<const ScpTrack> track;
    std::string problem;
  };
  TrackFiles files_;
  // Made whole in the constructor: the tracks' threads only look entries up.
  std::map<unsigned, Entry> entries_;
  std::uint64_t size_ = 0;
  ReadingRoom room_;
  std::mutex cellMutex_;
  bool cellKnown_ = false;
  std::uint32_t cellNs_ = 0;
};

// The set's tracks, each decoded from its file when first asked; only those
// read whole when `readOnly` (the tracks a whole decode decoded).
TrackListing listingOf(const std::shared_ptr<StreamSet>& set, bool readOnly) {
  TrackListing listing;
  for (unsigned number : set->files().numbers()) {
    if (readOnly) {
      std::string problem;
      const ScpTrack* scp = set->track(number, problem);
      if (scp == nullptr || scp->layout.revolutions.empty()) continue;
    }
    ListedTrack listed;
    listed.cylinder = static_cast<int>(number / 2);
    listed.head = static_cast<int>(number % 2);
    listed.decodeWith = [set, number](const FluxPllSettings& settings) {
      std::uint32_t cellNs = 0;
      return set->decode(number, settings, cellNs);
    };
    listed.decode = [decodeWith = listed.decodeWith] { return decodeWith(FluxPllSettings{}); };
    listing.tracks.push_back(std::move(listed));
  }
  return listing;
}

// "SCP, 3 revolutions[, double step]" -> the set's own words.
std::string setFormat(const std::string& scpFormat, std::size_t fileCount) {
  const std::string rest = scpFormat.size() > 3 ? scpFormat.substr(3) : "";
  return "KryoFlux stream set, " + std::to_string(fileCount) + (fileCount == 1 ? " file" : " files") + rest;
}

// Every track of the set decoded, as an SCP image holding the same
// revolutions decodes: the files read and decoded on the cores there are,
// each track on its own. A missing or broken file is a track left out, with
// a note. False with `problem`, and no disk, when no track file could be
// read.
bool decodeSet(StreamSet& set, const FluxPllSettings& settings, DecodedDisk& disk, std::string& problem) {
  disk = DecodedDisk{};
  const std::vector<unsigned> numbers = set.files().numbers();
  std::vector<DecodedTrack> decoded(numbers.size());
  std::vector<std::uint32_t> cells(numbers.size(), 0);
  runInParallel(numbers.size(), [&](std::size_t i) { decoded[i] = set.decode(numbers[i], settings, cells[i]); });
  std::vector<std::string> notes;
  std::vector<std::pair<unsigned, std::size_t>> held;  // each track read, and its revolutions
  std::size_t revolutions = 0;
  const unsigned lastTrack = numbers.empty() ? 0 : numbers.back();
  const bool twoSides = std::any_of(numbers.begin(), numbers.end(), [](unsigned n) { return n % 2 == 1; });
  unsigned bitRate = 0;
  for (unsigned number = 0; number <= lastTrack && !numbers.empty(); ++number) {
    if (!twoSides && number % 2 == 1) continue;
    const std::string name = trackFileOf(number);
    const auto at = std::lower_bound(numbers.begin(), numbers.end(), number);
    if (at == numbers.end() || *at != number) {
      notes.push_back(name + " is missing: the track is left out");
      continue;
    }
    std::string why;
    const ScpTrack* scp = set.track(number, why);
    if (scp == nullptr) {
      notes.push_back(name + ": " + why + "; the track is left out");
      continue;
    }
    held.emplace_back(number, scp->revolutions);
    revolutions = std::max(revolutions, scp->revolutions);
    if (scp->layout.revolutions.empty()) continue;
    const auto i = static_cast<std::size_t>(at - numbers.begin());
    disk.tracks.push_back(std::move(decoded[i]));
    if (bitRate == 0 && !disk.tracks.back().sectors.empty()) bitRate = standardBitRateKbps(cells[i]);
  }
  if (held.empty()) {
    problem = numbers.empty() ? "it holds no track file" : "no track file could be read: " + notes.front();
    disk = DecodedDisk{};
    return false;
  }
  disk.format = "SCP, " + std::to_string(revolutions) + (revolutions == 1 ? " revolution" : " revolutions");
  if (!placeBitstreamTracks(disk, bitRate == 0 ? 250 : bitRate, problem, nullptr)) {
    disk = DecodedDisk{};
    return false;
  }
  disk.format = setFormat(disk.format, held.size());
  disk.name = kDiskName;
  for (const auto& [number, count] : held) {
    if (count >= revolutions) continue;
    notes.push_back(trackFileOf(number) + " holds " + std::to_string(count) +
                    (count == 1 ? " revolution" : " revolutions") + ", fewer than the set's " +
                    std::to_string(revolutions) + ": its track is read from those");
  }
  disk.notes.insert(disk.notes.begin(), notes.begin(), notes.end());
  return true;
}

// The set as the door takes an image of several files.
void listSet(TrackFiles files, ListedFiles& listed) {
  auto set = std::make_shared<StreamSet>(std::move(files));
  listed = ListedFiles{};
  listed.size = set->size();
  // Named as the whole decode names the disk.
  listed.name = kDiskName;
  listed.listing = listingOf(set, false);
  listed.decode = [set](DecodedDisk& disk, std::string& problem, TrackListing& held) {
    if (!decodeSet(*set, FluxPllSettings{}, disk, problem)) return false;
    held = listingOf(set, true);
    return true;
  };
}

}  // namespace

bool isKryoFluxStreamSet(const char* path) {
  std::error_code error;
  if (path == nullptr || !std::filesystem::is_directory(path, error)) return false;
  return !trackFiles(path).empty();
}

bool kryoFluxTrackFile(const std::string& name, unsigned& track) {
  unsigned cylinder = 0, side = 0;
  if (!trackFileName(name, cylinder, side)) return false;
  track = fluxTrackNumber(cylinder, side);
  return true;
}

bool decodeKryoFluxStreamSet(const char* directory, const FluxPllSettings& settings, DecodedDisk& disk,
                             std::string& problem) {
  StreamSet set(TrackFiles{trackFiles(directory), {}, false});
  return decodeSet(set, settings, disk, problem);
}

bool listKryoFluxStreamSet(const char* directory, ListedFiles& listed) {
  listSet(TrackFiles{trackFiles(directory), {}, false}, listed);
  return true;
}

void listKryoFluxFiles(KryoFluxFiles files, ListedFiles& listed) {
  listSet(TrackFiles{{}, std::move(files), true}, listed);
}
