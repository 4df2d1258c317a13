#include "core/maintenance/preferences_store.h"

#include "core/maintenance/preferences_lock.h"
#include "core/paths/path_forms.h"
#include "core/platform/platform_folders.h"
#include "core/platform/unique_file_descriptor.h"
#include "core/platform/whole_read.h"
#include "core/platform/whole_write.h"
#include "core/records/iso8601_date_text.h"

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <dirent.h>
#include <fcntl.h>
#include <limits>
#include <string_view>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace dustlark {
namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr std::int64_t int64Max = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t int64Min = std::numeric_limits<std::int64_t>::min();

// Far beyond any real store, which holds a handful of flat keys: a larger
// file is not read to its end, a deeper one not kept in memory.
constexpr std::size_t maximumStoreBytes = 4 * 1024 * 1024;
constexpr int maximumStoreNesting = 64;

enum class StoreFileState { missing, readable, unreadable };

struct StoreContents {
    StoreFileState state;
    json object;  // an empty object unless `readable`
};

// The store file's bytes, at most `maximumStoreBytes` + 1 of them.
enum class ReadOutcome { read, missing, failed };

ReadOutcome readStoreBytes(const fs::path& file, std::string& text) {
    // Without blocking: a FIFO at the name must not hold the program up.
    const UniqueFileDescriptor descriptor(::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (descriptor.get() < 0) return errno == ENOENT ? ReadOutcome::missing : ReadOutcome::failed;
    struct stat status {};
    if (::fstat(descriptor.get(), &status) != 0) return ReadOutcome::failed;
    // A folder cannot be read as a store (and is kept aside like any
    // unreadable one); anything else but a regular file (a FIFO, a link to a
    // device) is no store at all.
    if (S_ISDIR(status.st_mode)) return ReadOutcome::failed;
    if (!S_ISREG(status.st_mode)) return ReadOutcome::missing;
    if (static_cast<std::uintmax_t>(status.st_size) > maximumStoreBytes) return ReadOutcome::failed;
    // Nothing also when it grew past the limit while being read.
    std::optional<std::string> bytes = readWhole(descriptor.get(), maximumStoreBytes);
    if (!bytes) return ReadOutcome::failed;
    text = std::move(*bytes);
    return ReadOutcome::read;
}

// The store's object. A file that cannot be read, is too large or too deeply
// nested, does not parse or does not hold a JSON object is `unreadable` and
// reads as an empty store.
StoreContents readStore(const fs::path& file) {
    StoreContents contents{StoreFileState::unreadable, json::object()};
    std::string text;
    switch (readStoreBytes(file, text)) {
        case ReadOutcome::missing: contents.state = StoreFileState::missing; return contents;
        case ReadOutcome::failed: return contents;
        case ReadOutcome::read: break;
    }
    // Anything nested too deeply is dropped while parsing (writing it back
    // would recurse once per level) and makes the file unreadable.
    bool tooDeep = false;
    json parsed = json::parse(
        text,
        [&tooDeep](int depth, json::parse_event_t, json&) {
            if (depth <= maximumStoreNesting) return true;
            tooDeep = true;
            return false;
        },
        /*allow_exceptions=*/false);
    if (tooDeep || parsed.is_discarded() || !parsed.is_object()) return contents;
    contents.state = StoreFileState::readable;
    contents.object = std::move(parsed);
    return contents;
}

// The leading decimal integer of a text: blanks, then an optional sign, then
// digits up to the first other character; 0 when there are no digits.
std::int64_t leadingInteger(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    std::int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        const int digit = text[i] - '0';
        if (negative) {
            value = value < (int64Min + digit) / 10 ? int64Min : value * 10 - digit;
        } else {
            value = value > (int64Max - digit) / 10 ? int64Max : value * 10 + digit;
        }
    }
    return value;
}

bool leadingTruth(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    while (i < text.size() && text[i] == '0') ++i;
    if (i == text.size()) return false;
    const char c = text[i];
    return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
}

std::int64_t integerOf(const json& value) {
    switch (value.type()) {
        case json::value_t::number_integer: return value.get<std::int64_t>();
        case json::value_t::number_unsigned: {
            const auto number = value.get<std::uint64_t>();
            return number > static_cast<std::uint64_t>(int64Max) ? int64Max : static_cast<std::int64_t>(number);
        }
        case json::value_t::number_float: {
            const double number = std::trunc(value.get<double>());
            if (std::isnan(number)) return 0;
            if (number >= 9.2233720368547758e18) return int64Max;
            if (number <= -9.2233720368547758e18) return int64Min;
            return static_cast<std::int64_t>(number);
        }
        case json::value_t::boolean: return value.get<bool>() ? 1 : 0;
        case json::value_t::string: return leadingInteger(value.get_ref<const std::string&>());
        default: return 0;
    }
}

bool booleanOf(const json& value) {
    switch (value.type()) {
        case json::value_t::boolean: return value.get<bool>();
        case json::value_t::number_integer:
        case json::value_t::number_unsigned:
        case json::value_t::number_float: return value.get<double>() != 0.0;
        case json::value_t::string: return leadingTruth(value.get_ref<const std::string&>());
        default: return false;
    }
}

// Moves an unreadable store file aside under a name that is not taken yet,
// so that the next write does not destroy what it held.
bool keepAside(const fs::path& file) {
    for (int attempt = 1; attempt <= 1000; ++attempt) {
        fs::path kept = file;
        kept += attempt == 1 ? ".unreadable" : ".unreadable-" + std::to_string(attempt);
        std::error_code error;
        if (fs::symlink_status(kept, error).type() != fs::file_type::not_found) continue;
        return ::rename(file.c_str(), kept.c_str()) == 0;
    }
    return false;
}

// What replaceFile puts between the store's name and the six random letters
// or digits of a temporary file's name: a name that no other program gives a
// file, so that only this program's own leftovers are ever removed.
constexpr std::string_view temporaryMark = ".dustlark-write-";

// True for the name of a temporary file that replaceFile makes for `file`:
// the store's name, the mark and six letters or digits.
bool isTemporaryName(std::string_view name, std::string_view storeName) {
    constexpr std::size_t randomLength = 6;
    if (name.size() != storeName.size() + temporaryMark.size() + randomLength || !name.starts_with(storeName) ||
        name.substr(storeName.size(), temporaryMark.size()) != temporaryMark) {
        return false;
    }
    for (const char c : name.substr(storeName.size() + temporaryMark.size())) {
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
    }
    return true;
}

// Removes the temporary files beside `file` that a write interrupted before
// its rename left behind. Called under the lock: no other write is under way,
// so every such file is a leftover.
void removeLeftoverTemporaryFiles(const fs::path& file) {
    const UniqueFileDescriptor folder(::open(file.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() < 0) return;
    DIR* listing = ::fdopendir(::dup(folder.get()));
    if (listing == nullptr) return;
    const std::string storeName = file.filename().native();
    std::vector<std::string> leftovers;
    while (const dirent* entry = ::readdir(listing)) {
        if (isTemporaryName(entry->d_name, storeName)) leftovers.emplace_back(entry->d_name);
    }
    ::closedir(listing);
    for (const std::string& name : leftovers) {
        struct stat status {};
        if (::fstatat(folder.get(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(status.st_mode)) {
            ::unlinkat(folder.get(), name.c_str(), 0);
        }
    }
}

// Writes the text to a new file beside `file`, flushes it to disk and renames
// it over `file`; called under the lock.
void replaceFile(const fs::path& file, const std::string& text) {
    removeLeftoverTemporaryFiles(file);
    std::string pattern = file.string() + std::string(temporaryMark) + "XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int descriptor = ::mkostemp(name.data(), O_CLOEXEC);
    if (descriptor < 0) return;
    bool ok = writeWhole(descriptor, text).landed() && ::fsync(descriptor) == 0;
    ok = ::close(descriptor) == 0 && ok;
    if (!ok || ::rename(name.data(), file.c_str()) != 0) {
        ::unlink(name.data());
        return;
    }
    // Make the rename itself durable.
    const UniqueFileDescriptor folder(::open(file.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() >= 0) ::fsync(folder.get());
}

}  // namespace

PreferencesStore::PreferencesStore(fs::path file) : file_(std::move(file)) {}

PreferencesStore PreferencesStore::suite(std::string_view suiteName, const fs::path& home) {
    return PreferencesStore(
        PlatformFolders::location(standardized(home), "Library/Preferences/" + std::string(suiteName) + ".json"));
}

void PreferencesStore::registerDefaults(const json& defaults) {
    if (!defaults.is_object()) return;
    for (const auto& [key, value] : defaults.items()) registeredDefaults_[key] = value;
}

PreferencesSnapshot::PreferencesSnapshot(json stored, json registeredDefaults)
    : stored_(std::move(stored)), registeredDefaults_(std::move(registeredDefaults)) {}

const json& PreferencesSnapshot::value(const std::string& key) const {
    static const json nothing;
    if (auto found = stored_.find(key); found != stored_.end() && !found->is_null()) return *found;
    if (auto found = registeredDefaults_.find(key); found != registeredDefaults_.end()) return *found;
    return nothing;
}

std::int64_t PreferencesSnapshot::integer(const std::string& key) const { return integerOf(value(key)); }

bool PreferencesSnapshot::boolean(const std::string& key) const { return booleanOf(value(key)); }

std::optional<Date> PreferencesSnapshot::date(const std::string& key) const {
    const json& stored = value(key);
    if (!stored.is_string()) return std::nullopt;
    return ISO8601DateText::date(stored.get_ref<const std::string&>());
}

PreferencesSnapshot PreferencesStore::snapshot() const {
    return PreferencesSnapshot(held_ ? *held_ : readStore(file_).object, registeredDefaults_);
}

std::int64_t PreferencesStore::integer(const std::string& key) const { return snapshot().integer(key); }

bool PreferencesStore::boolean(const std::string& key) const { return snapshot().boolean(key); }

std::optional<Date> PreferencesStore::date(const std::string& key) const { return snapshot().date(key); }

void PreferencesStore::setInteger(const std::string& key, std::int64_t newValue) {
    update([&](json& object) { object[key] = newValue; });
}

void PreferencesStore::setBoolean(const std::string& key, bool newValue) {
    update([&](json& object) { object[key] = newValue; });
}

void PreferencesStore::setDate(const std::string& key, Date newValue) {
    update([&](json& object) { object[key] = ISO8601DateText::stringWithMilliseconds(newValue); });
}

void PreferencesStore::remove(const std::string& key) {
    update([&](json& object) { object.erase(key); });
}

void PreferencesStore::update(const std::function<void(json&)>& change) {
    if (held_) {
        change(*held_);
        return;
    }
    std::error_code error;
    fs::create_directories(file_.parent_path(), error);
    if (error) return;

    // Everything from here to the rename happens under the lock, which goes
    // when `lock` does.
    const PreferencesLock lock(file_);
    StoreContents contents = readStore(file_);
    if (contents.state == StoreFileState::unreadable && !keepAside(file_)) return;
    change(contents.object);
    replaceFile(file_, contents.object.dump(2, ' ', false, json::error_handler_t::replace) + "\n");
}

bool PreferencesStore::changeUnderLock(const std::function<void(PreferencesStore&)>& step) {
    // Already inside a step: the lock is held.
    if (held_) {
        step(*this);
        return true;
    }
    std::error_code error;
    fs::create_directories(file_.parent_path(), error);
    if (error) return false;

    const PreferencesLock lock(file_);
    // The step reads and writes a copy of what was read under the lock; the
    // lock is released when `lock` closes, after any write below.
    const StoreContents contents = readStore(file_);
    json object = contents.object;
    PreferencesStore locked(*this);
    locked.held_ = &object;
    step(locked);
    if (object == contents.object) return true;
    if (contents.state == StoreFileState::unreadable && !keepAside(file_)) return true;
    replaceFile(file_, object.dump(2, ' ', false, json::error_handler_t::replace) + "\n");
    return true;
}

}  // namespace dustlark
