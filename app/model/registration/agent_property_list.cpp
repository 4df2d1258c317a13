/*
 * Reads the agent's property list into a checked AgentPropertyList. The file is opened and tested
 * as a regular file, parsed to a dictionary, and its four values are then taken one after another;
 * the first that fails its check throws through invalid(). A caller therefore gets a complete list
 * or an exception, never a partly filled one.
 */
#include "app/model/registration/agent_property_list.h"

#include "app/model/bundle/property_list.h"
#include "app/model/registration/agent_service_manager.h"

#include <QFile>
#include <QVariantList>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace dustlark {

namespace {

// Never returns, so the checks in read() need no else branch. `problem` continues the sentence
// after the file name and must not end with a full stop, which is added here.
[[noreturn]] void invalid(const std::filesystem::path& file, const std::string& problem) {
    throw ServiceManagerError("The bundled maintenance service plist " + file.filename().string() + " " + problem +
                              ". Install the complete app bundle.");
}

// The ranges are spelled out so that the answer does not depend on the locale. Blanks, slashes and
// the bytes of non-ASCII letters all fail.
bool isServiceLabel(const std::string& label) {
    if (label.empty() || label.size() > 200 || label.front() == '.' || label.front() == '-') return false;
    for (const char c : label) {
        const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                             c == '-' || c == '_' || c == ':';
        if (!allowed) return false;
    }
    return true;
}

// A trailing slash yields an empty last component, so "bin/tool/" is refused just as "../tool" is;
// what passes cannot climb out of the directory it is joined to.
bool isPlainRelativePath(const std::filesystem::path& path) {
    if (path.empty() || path.is_absolute()) return false;
    for (const auto& component : path) {
        if (component.empty() || component == "." || component == "..") return false;
    }
    return true;
}

}  // namespace

AgentPropertyList AgentPropertyList::read(const std::filesystem::path& file) {
    // Opened by its bytes, which need not be UTF-8 text (Qt names files by
    // text); not waiting on a named pipe, which is refused right after.
    QFile device;
    const int descriptor = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat status {};
    // Asks the open descriptor, not the path, so the file tested is the very one that is read.
    const bool regular = descriptor >= 0 && ::fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode);
    if (!regular || !device.open(descriptor, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        // The device takes over closing only once its open() has succeeded; until then the
        // descriptor must be closed here or it would leak.
        if (descriptor >= 0) ::close(descriptor);
        invalid(file, "cannot be read");
    }
    const std::optional<QVariant> root = PropertyList::read(device);
    if (!root || root->typeId() != QMetaType::QVariantMap) invalid(file, "cannot be read");
    const QVariantMap dictionary = root->toMap();

    AgentPropertyList list;
    // A missing key becomes an empty text, which the check below refuses, so absent and malformed
    // labels share one message.
    list.label = PropertyList::text(dictionary, QStringLiteral("Label")).value_or(QString()).toStdString();
    if (!isServiceLabel(list.label)) invalid(file, "has no valid Label");

    list.program = PropertyList::text(dictionary, QStringLiteral("BundleProgram")).value_or(QString()).toStdString();
    if (!isPlainRelativePath(list.program)) invalid(file, "has no valid BundleProgram");

    const QVariant words = dictionary.value(QStringLiteral("ProgramArguments"));
    if (words.typeId() != QMetaType::QVariantList || words.toList().isEmpty()) {
        invalid(file, "has no ProgramArguments");
    }
    const QVariantList wordList = words.toList();
    // Starts at 1 to leave out the program's own name: a list of "tool" and "--run" gives just
    // "--run", and a list of one word gives no arguments.
    for (qsizetype index = 1; index < wordList.size(); ++index) {
        const QVariant& word = wordList.at(index);
        if (word.typeId() != QMetaType::QString) invalid(file, "has ProgramArguments that are not all texts");
        list.arguments.push_back(word.toString().toStdString());
    }

    const QVariant interval = dictionary.value(QStringLiteral("StartInterval"));
    // The type is tested first because toLongLong() would also convert the text "3600" and let it
    // through.
    if (interval.typeId() != QMetaType::LongLong || interval.toLongLong() <= 0) {
        invalid(file, "has no valid StartInterval");
    }
    list.startInterval = interval.toLongLong();
    return list;
}

}  // namespace dustlark
