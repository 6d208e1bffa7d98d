#include "kryoflux.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <new>
#include <system_error>
#include <utility>
#include <vector>

#include "d88_layout.h"
#include "flux_track_number.h"
#include "image_format.h"
#include "image_input.h"
#include "open_image.h"
#include "sector_reading.h"
#include "track_placement.h"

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
// The SCP image the revolutions are handed over in: 25 ns ticks, 4 x 10^7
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
// archive's members); each read once when the set is made an SCP image.
struct TrackFiles {
  std::map<unsigned, std::filesystem::path> paths;
  const KryoFluxFiles* held = nullptr;

  bool empty() const { return held != nullptr ? held->empty() : paths.empty(); }
  std::vector<unsigned> numbers() const {
    std::vector<unsigned> numbers;
    if (held != nullptr) {
      for (const auto& file : *held) numbers.push_back(file.first);
    } else {
      for (const auto& file : paths) numbers.push_back(file.first);
    }
    return numbers;
  }
  bool read(unsigned number, std::vector<std::uint8_t>& bytes, std::string& problem) const;
  std::uint64_t size() const;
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
  // At most one value a byte.
  stream.flux.reserve(bytes.size());
  fluxPositions.reserve(bytes.size());
  std::uint64_t position = 0;  // bytes of the stream so far, OOB blocks not counted
  std::uint64_t now = 0;
  std::uint64_t overflow = 0;
  std::uint64_t blockStart = 0;
  bool inValue = false;
  const std::size_t size = bytes.size();
  std::size_t i = 0;
  bool ended = false;
  auto addFlux = [&](std::uint64_t value) {
    now += overflow + value;
    overflow = 0;
    stream.flux.push_back(now);
    fluxPositions.push_back(static_cast<std::uint32_t>(blockStart));
    inValue = false;
  };
  while (i < size && !ended) {
    const std::uint8_t op = bytes[i];
    // Most of a stream: Flux1 values with nothing before them.
    if (op > kOob && !inValue && overflow == 0) {
      now += op;
      stream.flux.push_back(now);
      fluxPositions.push_back(static_cast<std::uint32_t>(position));
      ++i;
      ++position;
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
  // Each index lies in the first value whose block starts at or after its
  // position, its sample counter after the transition before that value.
  std::size_t next = 0;
  for (const PendingIndex& index : pending) {
    while (next < fluxPositions.size() && fluxPositions[next] < index.position) ++next;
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
  if (held == nullptr) return readTrackFile(paths.at(number), bytes, problem);
  const std::vector<std::uint8_t>& file = held->at(number);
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

std::uint64_t TrackFiles::size() const {
  std::uint64_t total = 0;
  if (held != nullptr) {
    for (const auto& file : *held) total += file.second.size();
    return total;
  }
  std::error_code error;
  for (const auto& entry : paths) {
    const std::uintmax_t size = std::filesystem::file_size(entry.second, error);
    if (!error) total += size;
  }
  return total;
}

void putLe32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
}

// One track's revolutions as SCP revolutions of 25 ns ticks: big-endian
// 16-bit values, 0 for each 65,536 ticks more.
struct ScpTrack {
  struct Revolution {
    std::uint32_t duration, values;
    std::size_t at;  // in `flux`
  };
  std::vector<Revolution> revolutions;
  std::vector<std::uint8_t> flux;
};

// Each index-to-index span of `stream` a revolution.
ScpTrack scpTrackOf(const TrackStream& stream) {
  // SCP ticks per sample tick, in fixed point: below 2^36 shifted by 24,
  // so below 2^60.
  const std::uint64_t ratio = (kScpTicksPerSecondMilli << kFractionBits) / stream.clockMilliHz;
  // Below 2^34 samples times a ratio below 2^30 (the clock is 1 MHz or
  // more): no wrap.
  auto ticks = [ratio](std::uint64_t samples) { return (samples * ratio) >> kFractionBits; };
  ScpTrack track;
  // Room for every value and, in the rare long gap, its overflows.
  track.flux.resize(2 * stream.flux.size());
  std::size_t out = 0;
  auto put = [&track, &out](std::uint8_t high, std::uint8_t low) {
    if (out + 2 > track.flux.size()) track.flux.resize(2 * track.flux.size() + 2);
    track.flux[out++] = high;
    track.flux[out++] = low;
  };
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
      for (; value >= 0x10000; value -= 0x10000, ++values) put(0, 0);
      if (value == 0) value = 1;  // 0 is SCP's overflow
      put(static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value));
      ++values;
    }
    track.revolutions.push_back({static_cast<std::uint32_t>(ticks(to) - ticks(from)), values, at});
  }
  track.flux.resize(out);
  return track;
}

// The tracks as one SCP image of as many revolutions as the longest track
// file holds: each track keeps its own, the entries past them empty (no
// duration, no flux), which the SCP reader passes over. One file cut short
// thus costs its own track its revolutions, not every track of the set.
std::vector<std::uint8_t> asScp(const std::map<unsigned, ScpTrack>& tracks, unsigned& revolutions) {
  revolutions = 0;
  std::size_t total = 0;
  for (const auto& entry : tracks) {
    revolutions = std::max<unsigned>(revolutions, static_cast<unsigned>(entry.second.revolutions.size()));
    total += entry.second.flux.size();
  }
  constexpr std::size_t kOffsets = 0x10;
  constexpr std::size_t kSlots = 168;
  std::vector<std::uint8_t> scp(kOffsets + kSlots * 4, 0);
  scp.reserve(scp.size() + total + tracks.size() * (4 + 12 * std::size_t{revolutions}));
  scp[0] = 'S';
  scp[1] = 'C';
  scp[2] = 'P';
  scp[5] = static_cast<std::uint8_t>(revolutions);
  scp[6] = static_cast<std::uint8_t>(tracks.begin()->first);
  scp[7] = static_cast<std::uint8_t>(tracks.rbegin()->first);
  for (const auto& [number, track] : tracks) {
    const std::size_t header = scp.size();
    const std::size_t headerSize = 4 + 12 * std::size_t{revolutions};
    putLe32(scp, kOffsets + 4 * number, static_cast<std::uint32_t>(header));
    scp.resize(header + headerSize, 0);
    scp[header] = 'T';
    scp[header + 1] = 'R';
    scp[header + 2] = 'K';
    scp[header + 3] = static_cast<std::uint8_t>(number);
    for (unsigned r = 0; r < revolutions && r < track.revolutions.size(); ++r) {
      const ScpTrack::Revolution& revolution = track.revolutions[r];
      const std::size_t entry = header + 4 + 12 * std::size_t{r};
      putLe32(scp, entry, revolution.duration);
      putLe32(scp, entry + 4, revolution.values);
      putLe32(scp, entry + 8, static_cast<std::uint32_t>(headerSize + revolution.at));
    }
    scp.insert(scp.end(), track.flux.begin(), track.flux.end());
  }
  return scp;
}

}  // namespace

bool isKryoFluxStreamSet(const char* path) {
  std::error_code error;
  if (path == nullptr || !std::filesystem::is_directory(path, error)) return false;
  return !trackFiles(path).empty();
}

namespace {

// The set's track files read and made one SCP image in `scp`, `notes`
// saying which were left out; false with `problem` when none could be read.
bool streamSetAsScp(const TrackFiles& files, int onlyTrack, std::vector<std::uint8_t>& scp, std::size_t& fileCount,
                    std::vector<std::string>& notes, std::string& problem) {
  const std::vector<unsigned> numbers = files.numbers();
  std::map<unsigned, ScpTrack> streams;
  const unsigned lastTrack = numbers.empty() ? 0 : numbers.back();
  const bool twoSides = std::any_of(numbers.begin(), numbers.end(), [](unsigned n) { return n % 2 == 1; });
  for (unsigned number = 0; number <= lastTrack && !numbers.empty(); ++number) {
    if ((!twoSides && number % 2 == 1) || (onlyTrack >= 0 && number != static_cast<unsigned>(onlyTrack))) continue;
    char name[32];
    std::snprintf(name, sizeof name, "track%02u.%u.raw", number / 2, number % 2);
    if (!std::binary_search(numbers.begin(), numbers.end(), number)) {
      notes.push_back(std::string(name) + " is missing: the track is left out");
      continue;
    }
    std::vector<std::uint8_t> bytes;
    std::string why;
    TrackStream stream;
    if (!files.read(number, bytes, why) || !readKryoFluxStream(bytes, stream, why)) {
      notes.push_back(std::string(name) + ": " + why + "; the track is left out");
      continue;
    }
    streams.emplace(number, scpTrackOf(stream));
  }
  if (streams.empty()) {
    problem = numbers.empty() ? "it holds no track file" : "no track file could be read: " + notes.front();
    return false;
  }
  unsigned revolutions = 0;
  scp = asScp(streams, revolutions);
  fileCount = streams.size();
  for (const auto& [number, track] : streams) {
    const std::size_t held = track.revolutions.size();
    if (held >= revolutions) continue;
    char name[32];
    std::snprintf(name, sizeof name, "track%02u.%u.raw", number / 2, number % 2);
    notes.push_back(std::string(name) + " holds " + std::to_string(held) +
                    (held == 1 ? " revolution" : " revolutions") + ", fewer than the set's " +
                    std::to_string(revolutions) + ": its track is read from those");
  }
  return true;
}

// "SCP, 3 revolutions[, double step]" -> the set's own words.
std::string setFormat(const std::string& scpFormat, std::size_t fileCount) {
  const std::string rest = scpFormat.size() > 3 ? scpFormat.substr(3) : "";
  return "KryoFlux stream set, " + std::to_string(fileCount) + (fileCount == 1 ? " file" : " files") + rest;
}

TrackFiles inDirectory(const char* directory) { return TrackFiles{trackFiles(directory), nullptr}; }

// The set's track files decoded as one SCP image holding the same
// revolutions, that image left in `scp`.
bool decodeStreamFiles(const TrackFiles& files, const FluxPllSettings& settings, DecodedDisk& disk,
                       std::string& problem, int onlyTrack, std::vector<std::uint8_t>& scp) {
  disk = DecodedDisk{};
  std::size_t fileCount = 0;
  std::vector<std::string> notes;
  if (!streamSetAsScp(files, onlyTrack, scp, fileCount, notes, problem)) return false;
  if (!decodeScpWithPll(scp.data(), scp.size(), settings, disk, problem)) return false;
  disk.format = setFormat(disk.format, fileCount);
  disk.name = kDiskName;
  disk.notes.insert(disk.notes.begin(), notes.begin(), notes.end());
  return true;
}

bool openStreamFiles(D88Image& image, const TrackFiles& files, ImageRecognition* recognition,
                     TrackDecoding decoding, const TrackMending& mending, const std::vector<int>& readFirst,
                     const FileIdentity& identity);

}  // namespace

bool kryoFluxTrackFile(const std::string& name, unsigned& track) {
  unsigned cylinder = 0, side = 0;
  if (!trackFileName(name, cylinder, side)) return false;
  track = fluxTrackNumber(cylinder, side);
  return true;
}

bool decodeKryoFluxStreamSet(const char* directory, const FluxPllSettings& settings, DecodedDisk& disk,
                             std::string& problem, int onlyTrack) {
  std::vector<std::uint8_t> scp;
  return decodeStreamFiles(inDirectory(directory), settings, disk, problem, onlyTrack, scp);
}

bool openKryoFluxStreamSet(D88Image& image, const char* directory, ImageRecognition* recognition,
                           TrackDecoding decoding, const TrackMending& mending, const std::vector<int>& readFirst) {
  return openStreamFiles(image, inDirectory(directory), recognition, decoding, mending, readFirst, FileIdentity{});
}

bool openKryoFluxStreamFiles(D88Image& image, const KryoFluxFiles& files, const FileIdentity& identity,
                             ImageRecognition* recognition, TrackDecoding decoding, const TrackMending& mending,
                             const std::vector<int>& readFirst) {
  return openStreamFiles(image, TrackFiles{{}, &files}, recognition, decoding, mending, readFirst, identity);
}

namespace {

bool openStreamFiles(D88Image& image, const TrackFiles& files, ImageRecognition* recognition,
                     TrackDecoding decoding, const TrackMending& mending, const std::vector<int>& readFirst,
                     const FileIdentity& identity) {
  ImageRecognition unused;
  ImageRecognition& result = recognition != nullptr ? *recognition : unused;
  result = ImageRecognition{};
  if (decoding == TrackDecoding::kWhenAsked) {
    // The streams are read and made one SCP image, as for the whole decode;
    // only its tracks are left to decode when asked.
    std::vector<std::uint8_t> scp;
    std::size_t fileCount = 0;
    std::vector<std::string> notes;
    std::string problem;
    TrackListing listing;
    try {
      if (streamSetAsScp(files, -1, scp, fileCount, notes, problem) &&
          listScp(scp.data(), scp.size(), listing, problem) && image.openMemory({}, identity)) {
        // The set is no file to read from: the image holds none, and the
        // tracks hold the set's flux.
        const ListedOpening opened =
            openOnListedTracks(image, std::move(listing), std::move(scp), kDiskName, mending, readFirst);
        if (opened != ListedOpening::kPlacesUnknown) {
          result.kind = ImageRecognition::Kind::kDecoded;
          result.format = "KryoFlux stream set";
          result.inputSize = files.size();
          if (opened == ListedOpening::kOpened) return true;
          result.failure = "not enough memory to decode the file";
          image.open(nullptr);
          return false;
        }
      }
    } catch (const std::bad_alloc&) {
      // Decoded whole below, which says so if memory is still short.
    }
  }
  DecodedDisk disk;
  std::string problem;
  std::vector<std::uint8_t> layout;
  std::vector<std::uint8_t> scp;
  bool decoded = decodeStreamFiles(files, FluxPllSettings{}, disk, problem, -1, scp);
  // Placed as the door places every decoded disk.
  if (decoded) placeDecodedTracks(disk);
  decoded = decoded && layOutAsD88(disk, kMaxSpoolSize, layout, disk.notes, problem);
  if (!decoded) {
    result.kind = ImageRecognition::Kind::kBroken;
    result.claimed = "KryoFlux stream set";
    result.problem = problem;
    return image.openMemory({}, identity);
  }
  for (DecodedTrack& track : disk.tracks) {
    for (DecodedSector& sector : track.sectors) std::vector<std::uint8_t>().swap(sector.data);
  }
  // The set's flux kept as it was read, for reading a track again.
  auto held = std::make_shared<HeldFlux>();
  if (listScp(scp.data(), scp.size(), held->listing, problem)) {
    held->bytes = std::move(scp);
    result.flux = std::move(held);
  }
  result.kind = ImageRecognition::Kind::kDecoded;
  result.format = disk.format;
  result.inputSize = files.size();
  result.disk = std::move(disk);
  return image.openMemory(layout, identity);
}

}  // namespace
