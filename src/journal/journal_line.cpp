// The JSON-lines form of journal records: a flat object of texts and integers, written and read
// by the journal alone (so the reader accepts exactly that subset of JSON, strictly).
#include <charconv>

#include "journal/operation_journal.h"
#include "platform/json_writer.h"

namespace rostermark {
namespace {

// Appends cp as UTF-8: the lead byte takes the top bits, each following byte six more. U+00E9
// gives C3 (0xc0 | 3) and A9 (0x80 | 0x29).
void AppendUtf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xc0 | cp >> 6);
    out += static_cast<char>(0x80 | (cp & 0x3f));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xe0 | cp >> 12);
    out += static_cast<char>(0x80 | (cp >> 6 & 0x3f));
    out += static_cast<char>(0x80 | (cp & 0x3f));
  } else {
    out += static_cast<char>(0xf0 | cp >> 18);
    out += static_cast<char>(0x80 | (cp >> 12 & 0x3f));
    out += static_cast<char>(0x80 | (cp >> 6 & 0x3f));
    out += static_cast<char>(0x80 | (cp & 0x3f));
  }
}

// A strict reader of one flat object whose values are strings or integers.
class Reader {
 public:
  explicit Reader(std::string_view text) : rest_(text) {}

  // Takes c only if it comes next. Blanks are not skipped anywhere, so a line with a space after
  // its brace or colon is refused.
  bool Consume(char c) {
    if (rest_.empty() || rest_.front() != c) return false;
    rest_.remove_prefix(1);
    return true;
  }
  bool AtEnd() const { return rest_.empty(); }
  bool Peek(char c) const { return !rest_.empty() && rest_.front() == c; }

  // Returns the unescaped text, or nullopt for a missing quote at either end, a raw control
  // character or an escape not listed below. After a failure part of the input is already
  // consumed, so the caller has to give up the line.
  std::optional<std::string> String() {
    if (!Consume('"')) return std::nullopt;
    std::string out;
    while (!rest_.empty()) {
      const char c = rest_.front();
      rest_.remove_prefix(1);
      if (c == '"') return out;
      // Where char is signed, bytes from 0x80 up are negative; without the cast, UTF-8 text would
      // count as control characters.
      if (static_cast<unsigned char>(c) < 0x20) return std::nullopt;
      if (c != '\\') {
        out += c;
        continue;
      }
      if (rest_.empty()) return std::nullopt;
      const char e = rest_.front();
      rest_.remove_prefix(1);
      switch (e) {
        case '"':
        case '\\':
        case '/':
          out += e;
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        case 'u': {
          std::uint32_t unit = 0;
          if (rest_.size() < 4) return std::nullopt;
          const auto [end, error] = std::from_chars(rest_.data(), rest_.data() + 4, unit, 16);
          // from_chars stops at the first character that is no hex digit, so 00g1 would pass as 0
          // without the check of end.
          if (error != std::errc() || end != rest_.data() + 4) return std::nullopt;
          rest_.remove_prefix(4);
          AppendUtf8(out, unit);
          break;
        }
        default:
          return std::nullopt;
      }
    }
    return std::nullopt;
  }

  // Reads the digits at the front and leaves the rest: 1.5 yields 1, and the caller then refuses
  // the line at the point. A number beyond 64 bits gives nullopt.
  std::optional<std::int64_t> Integer() {
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(rest_.data(), rest_.data() + rest_.size(), value);
    if (error != std::errc()) return std::nullopt;
    rest_.remove_prefix(static_cast<std::size_t>(end - rest_.data()));
    return value;
  }

 private:
  // The part not yet read, a view into the caller's line, which must outlive the Reader.
  std::string_view rest_;
};

}  // namespace

// Returns one record without a line feed; the caller adds it. A member name added here needs a
// branch in DecodeJournalLine too, which refuses lines with names it does not know.
std::string EncodeJournalLine(const JournalRecord& record) {
  std::string out;
  platform::JsonWriter json(out, platform::JsonStrings::kBytes);
  json.BeginObject()
      .Member("method", record.method)
      .Member("database", record.database)
      .Member("start_ms", record.start_ms)
      .Member("end_ms", record.end_ms)
      .Member("result", record.result)
      .Member("message", record.message);
  // Either value brings both members. Size 0 is a real size; only a negative one means none.
  if (!record.archive.empty() || record.archive_size >= 0) {
    json.Member("archive", record.archive).Member("archive_size", record.archive_size);
  }
  if (record.database_size >= 0) json.Member("database_size", record.database_size);
  // Written as 1, not true, because the reader takes only strings and integers.
  if (record.carried) json.Member("carried", std::int32_t{1});
  if (!record.job.empty()) json.Member("job", record.job);
  json.EndObject();
  return out;
}

// All or nothing: one bad member discards the record. Members may come in any order, a repeated
// one overwrites the earlier value, and absent optional ones keep the defaults of JournalRecord.
std::optional<JournalRecord> DecodeJournalLine(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  Reader in(line);
  if (!in.Consume('{')) return std::nullopt;
  JournalRecord record;
  bool has_method = false, has_start = false, has_end = false;
  bool first = true;
  while (!in.Consume('}')) {
    // A comma must be followed by another member: after a trailing one, String meets the brace and
    // fails.
    if (!first && !in.Consume(',')) return std::nullopt;
    first = false;
    const auto name = in.String();
    if (!name || !in.Consume(':')) return std::nullopt;
    // The value's first character decides which names are allowed, so a quoted result or a numeric
    // method is refused.
    if (in.Peek('"')) {
      auto value = in.String();
      if (!value) return std::nullopt;
      if (*name == "method") {
        record.method = std::move(*value);
        has_method = !record.method.empty();
      } else if (*name == "database") {
        record.database = std::move(*value);
      } else if (*name == "message") {
        record.message = std::move(*value);
      } else if (*name == "archive") {
        record.archive = std::move(*value);
      } else if (*name == "job") {
        record.job = std::move(*value);
      } else {
        return std::nullopt;
      }
      continue;
    }
    const auto value = in.Integer();
    if (!value) return std::nullopt;
    if (*name == "start_ms") {
      record.start_ms = *value;
      has_start = true;
    } else if (*name == "end_ms") {
      record.end_ms = *value;
      has_end = true;
    } else if (*name == "result" && *value >= INT32_MIN && *value <= INT32_MAX) {
      // A result outside 32 bits, say 3000000000, fails the condition above and reaches the last
      // branch, which refuses the line rather than cutting the value down.
      record.result = static_cast<std::int32_t>(*value);
    } else if (*name == "archive_size") {
      record.archive_size = *value < 0 ? -1 : *value;  // every negative size means "none"
    } else if (*name == "database_size") {
      record.database_size = *value < 0 ? -1 : *value;
    } else if (*name == "carried") {
      record.carried = *value != 0;
    } else {
      return std::nullopt;
    }
  }
  // Text after the closing brace, such as a second record glued on, also makes the line invalid.
  if (!in.AtEnd() || !has_method || !has_start || !has_end) return std::nullopt;
  return record;
}

}  // namespace rostermark
