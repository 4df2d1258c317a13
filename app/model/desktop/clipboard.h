// The clipboard, as the application uses it: cleared, then given a plain
// text. One narrow seam so that tests read what was put there and another
// system's clipboard can slot in beside Qt's.
#pragma once

#include <QString>

namespace dustlark {

class Clipboard {
public:
    virtual ~Clipboard() = default;

    virtual void clear() = 0;
    // Puts the text on the clipboard as plain text.
    virtual void setText(const QString& text) = 0;
};

// The desktop's clipboard through QClipboard. Without a QGuiApplication
// there is no clipboard and both calls do nothing. Call from the main thread.
class SystemClipboard : public Clipboard {
public:
    void clear() override;
    void setText(const QString& text) override;
};

}  // namespace dustlark
