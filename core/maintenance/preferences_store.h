// The shared preferences suite on this system: one JSON object in the file
// "Library/Preferences/<suite>.json" under the home folder (placed by
// PlatformFolders), read and written by both programs. Integers are stored
// as JSON integers, booleans as JSON booleans and dates as ISO 8601 UTC texts
// with milliseconds.
//
// Reads go to the file every time and never fail: a missing or unreadable
// file, or one that does not hold a JSON object, reads as an empty store, and
// a value of the wrong type reads as the type's fallback. Registered defaults
// answer for keys that hold nothing (a JSON null counts as nothing); they
// live in this object only and are never written. A snapshot reads and parses
// the file once for any number of keys.
//
// The file is opened without blocking, and only a regular file is read: a
// folder at its name is unreadable, anything else (a FIFO, a link to a
// device) reads as a missing file. A file larger than 4 MiB, or nested deeper than 64 levels, is not
// parsed to its end and counts as unreadable.
//
// Every write is a read-modify-write under the preferences lock (a lock file
// beside the store, preferences_lock.h), written to a temporary file, flushed
// to disk and renamed over the old file, so a reader never sees a
// half-written file and neither program loses keys that the other wrote. A
// file that does not parse is kept beside the store under a new name before
// the first write replaces it, and temporary files that an interrupted write
// left behind are removed. Those carry a mark in their names that only this
// program writes ("<store>.dustlark-write-Ab12Cd"); other files beside the
// store, such as a user's "<store>.backup", are never touched.
// Writes that cannot be made (a folder that cannot be created or written)
// fail silently. A write that cannot take the lock (another program holds it
// for longer than the lock's bound, or the lock file is a link or anything
// but a regular file) writes nothing and throws PreferencesLockError, so that
// no caller takes the settings for stored or waits for ever. Reads take no
// lock.
#pragma once

#include "core/records/models.h"
#include "core/safety/home_folder.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace dustlark {

// The store's values as they stood at one moment, read the way the store's
// own accessors read them.
class PreferencesSnapshot {
public:
    // As PreferencesStore::integer.
    std::int64_t integer(const std::string& key) const;
    // As PreferencesStore::boolean.
    bool boolean(const std::string& key) const;
    // As PreferencesStore::date.
    std::optional<Date> date(const std::string& key) const;

private:
    friend class PreferencesStore;
    PreferencesSnapshot(nlohmann::json stored, nlohmann::json registeredDefaults);

    // The stored value of the key, else its registered default, else null.
    const nlohmann::json& value(const std::string& key) const;

    nlohmann::json stored_;
    nlohmann::json registeredDefaults_;
};

class PreferencesStore {
public:
    // The store held in the given file.
    explicit PreferencesStore(std::filesystem::path file);

    // The store of a named suite ("com.orvel.Dustlark") under the home folder.
    static PreferencesStore suite(std::string_view suiteName, const std::filesystem::path& home = currentHomeFolder());

    const std::filesystem::path& file() const { return file_; }

    // Adds the members of a JSON object to the registered defaults, replacing
    // earlier ones of the same key.
    void registerDefaults(const nlohmann::json& defaults);

    // One read of the file, from which several keys are then read as they
    // stood at that moment.
    PreferencesSnapshot snapshot() const;

    // The stored integer, the registered default when nothing is stored, else
    // 0. A number is cut to an integer (true reads 1), a text is read from its
    // leading decimal digits ("42" and "42 GiB" read 42, "x" reads 0), anything
    // else reads 0; values beyond the 64-bit range stop at its limits.
    std::int64_t integer(const std::string& key) const;

    // The stored boolean, the registered default when nothing is stored, else
    // false. A number reads true when it is not 0; a text when it begins (after
    // blanks, a sign and zeros) with Y, y, T, t or a digit 1 to 9.
    bool boolean(const std::string& key) const;

    // The stored date; nothing when the key holds nothing or anything but a
    // date text.
    std::optional<Date> date(const std::string& key) const;

    // Each throws PreferencesLockError when the lock cannot be taken.
    void setInteger(const std::string& key, std::int64_t value);
    void setBoolean(const std::string& key, bool value);
    void setDate(const std::string& key, Date value);
    void remove(const std::string& key);

    // Reads and writes as one step under the store's lock, for a decision
    // that no write of the other program may fall into (two agents started
    // at the same moment). `step` reads and writes through the store it is
    // handed, valid during the step only: its reads answer from the object
    // read under the lock (with this store's registered defaults), its
    // writes change that object. When the step changed it, the object is
    // written back the way every write is, before the lock is released;
    // otherwise the file stays as it is. False when the store's folder cannot
    // be made; throws PreferencesLockError when the lock cannot be taken:
    // `step` then did not run. Whether the write itself succeeded, only a
    // read afterwards tells.
    bool changeUnderLock(const std::function<void(PreferencesStore& locked)>& step);

private:
    // Changes the stored object under the lock and replaces the file.
    void update(const std::function<void(nlohmann::json&)>& change);

    std::filesystem::path file_;
    nlohmann::json registeredDefaults_ = nlohmann::json::object();
    // During a step of changeUnderLock: the object read under the lock, which
    // the store handed to the step reads and changes instead of the file.
    nlohmann::json* held_ = nullptr;
};

}  // namespace dustlark
