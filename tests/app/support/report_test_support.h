// Helpers for the tests of the diagnostic report and feedback: a save dialog
// answered in advance, a clipboard that records what it is given, and an
// application bundle with a chosen Info dictionary.
#pragma once

#include "app/model/desktop/clipboard.h"
#include "app/model/desktop/save_location_dialog.h"
#include "app/model/feedback/feedback_submission_state.h"

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <filesystem>
#include <optional>
#include <utility>
#include <vector>

namespace dustlark::testing {

// Answers each request with the answer set last; without one, with a cancel.
class ScriptedSaveLocationDialog : public SaveLocationDialog {
public:
    // The next requests choose this file; an empty name cancels.
    void setNextFileName(const std::filesystem::path& file) { next_ = file; }

    std::optional<std::filesystem::path> chooseSaveLocation(const SaveLocationRequest& request) override {
        requests.push_back(request);
        if (next_.empty()) return std::nullopt;
        return next_;
    }

    std::vector<SaveLocationRequest> requests;

private:
    std::filesystem::path next_;
};

// Records the calls in order: "clear", and "text:" followed by the text.
class RecordingClipboard : public Clipboard {
public:
    void clear() override { calls << QStringLiteral("clear"); }
    void setText(const QString& text) override { calls << QStringLiteral("text:") + text; }

    QStringList calls;
};

// A bundle whose Info dictionary holds the given entries, each a key and a
// property-list value element ("<string>1.4</string>", "<integer>2</integer>");
// the main bundle while the object lives.
class TestBundle {
public:
    explicit TestBundle(const std::vector<std::pair<QString, QString>>& entries);
    ~TestBundle();
    TestBundle(const TestBundle&) = delete;
    TestBundle& operator=(const TestBundle&) = delete;

    // A <string> element holding the text.
    static QString string(const QString& text);

private:
    QTemporaryDir folder_;
};

}  // namespace dustlark::testing

namespace dustlark {
// How Qt Test shows a submission state in a failed comparison.
char* toString(const FeedbackSubmissionState& state);
}  // namespace dustlark
