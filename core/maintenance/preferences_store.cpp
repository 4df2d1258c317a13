#include "core/maintenance/preferences_store.h"
#include "core/platform/unique_file_descriptor.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <limits>
#include <system_error>
#include <vector>

#include "core/records/iso8601_date_text.h"
#include "core/safety/path_forms.h"

namespace dustlark {
namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr std::int64_t int64Max = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t int64Min = std::numeric_limits<std::int64_t>::min();

enum class StoreFileState { missing, readable, unreadable };

struct StoreContents {
    StoreFileState state;
    json object;  // an empty object unless `readable`
};

// The store's object. A file that cannot be read, does not parse or does not
// hold a JSON object is `unreadable` and reads as an empty store.
StoreContents readStore(const fs::path& file) {
    StoreContents contents{StoreFileState::unreadable, json::object()};
    const UniqueFileDescriptor descriptor(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (descriptor.get() < 0) {
        if (errno == ENOENT) contents.state = StoreFileState::missing;
        return contents;
    }
    std::string text;
    char buffer[16384];
    for (;;) {
        const ssize_t count = ::read(descriptor.get(), buffer, sizeof buffer);
        if (count < 0) {
            if (errno == EINTR) continue;
            return contents;
        }
        if (count == 0) break;
        text.append(buffer, static_cast<std::size_t>(count));
    }
    json parsed = json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (parsed.is_discarded() || !parsed.is_object()) return contents;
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

bool writeAll(int descriptor, const std::string& text) {
    std::size_t written = 0;
    while (written < text.size()) {
        const ssize_t count = ::write(descriptor, text.data() + written, text.size() - written);
        if (count < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        written += static_cast<std::size_t>(count);
    }
    return true;
}

// Writes the text to a new file beside `file`, flushes it to disk and renames
// it over `file`.
void replaceFile(const fs::path& file, const std::string& text) {
    std::string pattern = file.string() + ".XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int descriptor = ::mkostemp(name.data(), O_CLOEXEC);
    if (descriptor < 0) return;
    bool ok = writeAll(descriptor, text) && ::fsync(descriptor) == 0;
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
    return PreferencesStore(standardized(home) / "Library" / "Preferences" / (std::string(suiteName) + ".json"));
}

void PreferencesStore::registerDefaults(const json& defaults) {
    if (!defaults.is_object()) return;
    for (const auto& [key, value] : defaults.items()) registeredDefaults_[key] = value;
}

json PreferencesStore::value(const std::string& key) const {
    const StoreContents contents = held_ ? StoreContents{StoreFileState::readable, *held_} : readStore(file_);
    if (auto found = contents.object.find(key); found != contents.object.end() && !found->is_null()) {
        return *found;
    }
    if (auto found = registeredDefaults_.find(key); found != registeredDefaults_.end()) return *found;
    return nullptr;
}

std::int64_t PreferencesStore::integer(const std::string& key) const { return integerOf(value(key)); }

bool PreferencesStore::boolean(const std::string& key) const { return booleanOf(value(key)); }

std::optional<Date> PreferencesStore::date(const std::string& key) const {
    const json stored = value(key);
    if (!stored.is_string()) return std::nullopt;
    return ISO8601DateText::date(stored.get_ref<const std::string&>());
}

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

    fs::path lockFile = file_;
    lockFile += ".lock";
    const UniqueFileDescriptor lock(::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    if (lock.get() < 0) return;
    while (::flock(lock.get(), LOCK_EX) != 0) {
        if (errno != EINTR) return;
    }
    // Everything from here to the rename happens under the lock; closing the
    // lock file's descriptor releases it.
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

    fs::path lockFile = file_;
    lockFile += ".lock";
    const UniqueFileDescriptor lock(::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    if (lock.get() < 0) return false;
    while (::flock(lock.get(), LOCK_EX) != 0) {
        if (errno != EINTR) return false;
    }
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
