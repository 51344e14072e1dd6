/*
 * Lists a folder for a file chooser while leaving out the app's own data, and turns a picked file
 * into a path that can be opened. AppData is built once for each listing. It matches entries
 * against the app's home by resolved path, against the settings file by device and inode, and
 * against hard-linked files in the home by a walk it makes lazily. Each chooser screen pushes
 * another chooser for a folder. For a file, it opens the real bytes and, when the name cannot be
 * encoded back, hands over a symlink in a "chosen-" folder under tmp; releaseChosen and
 * removeLeftoverChosen delete those links.
 */
#include "chatkit/ChatViewsKitFiles.h"

#include "platform/foundation/AppHome.h"
#include "platform/foundation/Config.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressHUD.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <compare>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <optional>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

QString ChatViewsKitFiles::sizeText(qint64 bytes)
{
    if (bytes < 1024)
        return QStringLiteral("%1 B").arg(std::max<qint64>(0, bytes));
    const char* units[] = {"KB", "MB", "GB"};
    double v = bytes / 1024.0;
    int u = 0;
    while (v >= 1024 && u < 2) {
        v /= 1024;
        ++u;
    }
    return QStringLiteral("%1 %2").arg(v, 0, 'f', 1).arg(QLatin1String(units[u]));
}

// Falls back to home when the documents location is empty, is not a folder, or lies in the app's
// data (for example, when it resolves into the app's home).
QString ChatViewsKitFiles::userDocumentsFolder()
{
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!documents.isEmpty() && QFileInfo(documents).isDir() && !isAppData(documents))
        return QDir::cleanPath(documents);
    return QDir::homePath();
}

namespace {

// Incremented by every AppData construction, including each isAppData call; homeLookups reports
// it.
int homeLookupCount = 0;

// The defaulted <=> gives both the ordering std::set needs and the == used against the settings
// identity.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    auto operator<=>(const FileIdentity&) const = default;
};

FileIdentity identityOf(const struct stat& st) { return {st.st_dev, st.st_ino}; }

// The path with links resolved where it exists, so a link into the app's home is caught.
QByteArray resolvedNative(const QByteArray& path)
{
    // realpath with a null buffer allocates the result, hence the free. It fails for a path that
    // does not exist, which is then compared as given.
    char* resolved = ::realpath(path.constData(), nullptr);
    if (!resolved)
        return path;
    const QByteArray out(resolved);
    ::free(resolved);
    return out;
}

// The slash keeps sibling prefixes out: with folder "/a/b", "/a/b" and "/a/b/c" match, while
// "/a/bc" does not.
bool insideNative(const QByteArray& path, const QByteArray& folder)
{
    return path == folder || path.startsWith(folder.endsWith('/') ? folder : folder + '/');
}

QByteArray joinedNative(const QByteArray& folder, const QByteArray& name)
{
    return folder.endsWith('/') ? folder + name : folder + '/' + name;
}

// The app's own data, resolved once for a listing: its home by path (links resolved), its
// settings file and the home's files that have other names too (hard links), both by
// device and inode.
class AppData {
public:
    // The settings identity stays empty when there is no loaded path or stat fails, so only the
    // home path and hard links are checked then.
    AppData()
    {
        ++homeLookupCount;
        home_ = resolvedNative(QFile::encodeName(QDir::cleanPath(pf::AppHome::root())));
        const QString settings = pf::Config::shared().loadedPath();
        struct stat st { };
        if (!settings.isEmpty() && ::stat(QFile::encodeName(settings).constData(), &st) == 0)
            settings_ = identityOf(st);
    }

    // `resolved`: the path with its links resolved; `st`: what it names, when it exists.
    bool contains(const QByteArray& resolved, const struct stat* st) const
    {
        // Cheapest test first. The home walk is reached only for regular files with more than one
        // name, so most listings never walk the home.
        if (insideNative(resolved, home_))
            return true;
        if (!st)
            return false;
        if (settings_ && identityOf(*st) == *settings_)
            return true;
        return S_ISREG(st->st_mode) && st->st_nlink > 1 && linkedInHome().count(identityOf(*st)) > 0;
    }

    // stat follows links, so `st` describes the target; a missing path is still checked by its
    // path.
    bool contains(const QByteArray& native) const
    {
        struct stat st { };
        const bool exists = ::stat(native.constData(), &st) == 0;
        return contains(resolvedNative(native), exists ? &st : nullptr);
    }

private:
    // The home's files with more than one name, walked once, when a listed file has more.
    const std::set<FileIdentity>& linkedInHome() const
    {
        // Cached in the mutable optional, so one AppData walks at most once. lstat keeps symlinked
        // folders from being descended, which also prevents loops, and unreadable folders are
        // skipped.
        if (linked_)
            return *linked_;
        linked_.emplace();
        std::vector<QByteArray> folders{home_};
        while (!folders.empty()) {
            const QByteArray folder = folders.back();
            folders.pop_back();
            DIR* dir = ::opendir(folder.constData());
            if (!dir)
                continue;
            while (const dirent* e = ::readdir(dir)) {
                const QByteArray name(e->d_name);
                if (name == "." || name == "..")
                    continue;
                const QByteArray path = joinedNative(folder, name);
                struct stat st { };
                if (::lstat(path.constData(), &st) != 0)
                    continue;
                if (S_ISDIR(st.st_mode))
                    folders.push_back(path);
                else if (S_ISREG(st.st_mode) && st.st_nlink > 1)
                    linked_->insert(identityOf(st));
            }
            ::closedir(dir);
        }
        return *linked_;
    }

    QByteArray home_;
    std::optional<FileIdentity> settings_;
    mutable std::optional<std::set<FileIdentity>> linked_;
};

// What `folder` (its real bytes; shown as `shown`) offers, the app's data left out.
QList<ChatViewsKitFiles::Entry> entriesInNative(const QByteArray& folder, const QString& shown, bool* readable)
{
    QList<ChatViewsKitFiles::Entry> out;
    DIR* dir = ::opendir(folder.constData());
    // `readable` is set before the early return. AppData is only built after the folder opens, so
    // a folder that cannot be read costs no home lookup.
    if (readable)
        *readable = dir != nullptr;
    if (!dir)
        return out;
    const AppData own;
    const QByteArray resolvedFolder = resolvedNative(folder);
    while (const dirent* e = ::readdir(dir)) {
        const QByteArray name(e->d_name);
        // Hidden entries (dot files, the desktop's caches and settings) are the system's.
        if (name.isEmpty() || name.startsWith('.'))
            continue;
        const QByteArray native = joinedNative(folder, name);
        struct stat st { };
        if (::lstat(native.constData(), &st) != 0)
            continue;
        // For an ordinary entry, joining the name to the resolved folder gives its real path
        // without a realpath per entry.
        QByteArray resolved = joinedNative(resolvedFolder, name);
        bool exists = true;
        // A link is checked by its target. stat overwrites `st` with the target's, and a dangling
        // link lists as a non-folder that choose later rejects.
        if (S_ISLNK(st.st_mode)) {
            resolved = resolvedNative(native);
            exists = ::stat(native.constData(), &st) == 0;
        }
        if (own.contains(resolved, exists ? &st : nullptr))
            continue;
        // A name that is not UTF-8 reads with U+FFFD for its bytes; `native` still opens it.
        out << ChatViewsKitFiles::Entry{shown + QLatin1Char('/') + QString::fromUtf8(name),
                                        exists && S_ISDIR(st.st_mode), native};
    }
    ::closedir(dir);
    // Folders first, then by name.
    std::sort(out.begin(), out.end(), [](const ChatViewsKitFiles::Entry& a, const ChatViewsKitFiles::Entry& b) {
        if (a.folder != b.folder)
            return a.folder;
        const int byName = QString::compare(a.path, b.path);
        // Two non-UTF-8 names can read alike once decoded (both U+FFFD), so the native bytes break
        // the tie and keep the order stable.
        return byName != 0 ? byName < 0 : a.native < b.native;
    });
    return out;
}

// Marks the tmp folders that releaseChosen and removeLeftoverChosen are allowed to empty and
// delete.
const QLatin1String kChosenPrefix("chosen-");

// A path Qt cannot name (bytes that are not UTF-8) goes on as a link under the shown name
// in the app's tmp folder, which every later reader opens; empty when none can be made.
QString openablePath(const ChatViewsKitFiles::Entry& entry)
{
    // When the shown path encodes back to the real bytes, Qt can open it directly and no link is
    // needed.
    if (QFile::encodeName(entry.path) == entry.native)
        return entry.path;
    // The XXXXXX template gives each pick its own folder, so two chosen files with the same shown
    // name do not collide.
    QTemporaryDir dir(pf::AppHome::tmpPath() + QLatin1Char('/') + kChosenPrefix + QStringLiteral("XXXXXX"));
    if (!dir.isValid())
        return {};
    // The folder has to outlive this QTemporaryDir, because the link in it is read after the
    // choice until releaseChosen removes it.
    dir.setAutoRemove(false);
    const QString link = dir.filePath(QFileInfo(entry.path).fileName());
    if (::symlink(entry.native.constData(), QFile::encodeName(link).constData()) != 0) {
        dir.remove();
        return {};
    }
    return link;
}

}  // namespace

int ChatViewsKitFiles::homeLookups() { return homeLookupCount; }

// A relative path is resolved against the current directory; an empty one stays empty.
QString ChatViewsKitFiles::shownPath(const QString& path)
{
    if (path.isEmpty())
        return path;
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

void ChatViewsKitFiles::releaseChosen(const QString& path)
{
    const QFileInfo link(path);
    const QString folder = QDir::cleanPath(link.absolutePath());
    const QString tmp = QDir::cleanPath(QFileInfo(pf::AppHome::tmpPath()).absoluteFilePath());
    // Acts only on a path whose folder sits directly in tmp and starts with the prefix. For
    // tmp/chosen-k3Pq9x/report.pdf, it unlinks report.pdf and then removes chosen-k3Pq9x. Any
    // other path returns here.
    if (path.isEmpty() || QFileInfo(folder).absolutePath() != tmp ||
        !QFileInfo(folder).fileName().startsWith(kChosenPrefix))
        return;
    // The link goes, never what it names; then its folder, which held only it.
    ::unlink(QFile::encodeName(link.absoluteFilePath()).constData());
    ::rmdir(QFile::encodeName(folder).constData());
}

void ChatViewsKitFiles::removeLeftoverChosen()
{
    QDir tmp(pf::AppHome::tmpPath());
    // Each leftover folder from earlier picks; unlink removes the links, and rmdir removes the
    // folder once it is empty.
    const QStringList folders = tmp.entryList({kChosenPrefix + QLatin1Char('*')}, QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& name : folders) {
        QDir folder(tmp.filePath(name));
        // Links are removed themselves, not followed.
        const QStringList links =
            folder.entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot);
        for (const QString& link : links)
            ::unlink(QFile::encodeName(folder.filePath(link)).constData());
        ::rmdir(QFile::encodeName(folder.path()).constData());
    }
}

bool ChatViewsKitFiles::isAppData(const QString& path)
{
    return AppData().contains(QFile::encodeName(QFileInfo(path).absoluteFilePath()));
}

QList<ChatViewsKitFiles::Entry> ChatViewsKitFiles::entriesIn(const QString& folder, bool* readable)
{
    // The same clean absolute path is the shown path and, once encoded, the bytes that are opened.
    const QString clean = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    return entriesInNative(QFile::encodeName(clean), clean, readable);
}

// With no folder given, the chooser starts in the documents folder under a fixed title; otherwise
// its title is the folder's last component.
ChatViewsKitFileChooser::ChatViewsKitFileChooser(std::function<void(const QString&)> chosen, QString folder)
    : chosen_(std::move(chosen)),
      root_(folder.isEmpty() ? ChatViewsKitFiles::userDocumentsFolder() : QDir::cleanPath(folder)),
      nativeRoot_(QFile::encodeName(root_))
{
    setTitle(folder.isEmpty() ? QStringLiteral("选择文件") : QFileInfo(root_).fileName());
    setHidesBottomBarWhenPushed(true);
}

// Keeps the listed entry's native bytes, so a folder whose name is not UTF-8 still opens.
ChatViewsKitFileChooser::ChatViewsKitFileChooser(std::function<void(const QString&)> chosen,
                                                 const ChatViewsKitFiles::Entry& folder)
    : chosen_(std::move(chosen)), root_(folder.path), nativeRoot_(folder.native)
{
    setTitle(QFileInfo(root_).fileName());
    setHidesBottomBarWhenPushed(true);
}

QStringList ChatViewsKitFileChooser::files() const
{
    QStringList out;
    for (const auto& e : entries_)
        if (!e.folder)
            out << e.path;
    return out;
}

// Lists once, when the view loads. The empty label tells an unreadable folder apart from an empty
// one by the `readable` flag.
void ChatViewsKitFileChooser::viewDidLoad()
{
    ui::TableViewController::viewDidLoad();
    bool readable = true;
    entries_ = entriesInNative(nativeRoot_, root_, &readable);
    if (entries_.isEmpty()) {
        empty_ = new ui::Label(ui::Rect(0, 120, view()->width(), 30), view());
        empty_->setText(readable ? kEmptyText : kUnreadableFolderText);
        empty_->setTextAlignment(ui::TextAlignment::Center);
        empty_->setTextColor(ui::Color::grayColor());
    }
    tableView()->reloadData();
}

ui::TableViewCell* ChatViewsKitFileChooser::cellForRowAtIndexPath(ui::TableView* tv, const ui::IndexPath& ip)
{
    ui::TableViewCell* cell = tv->dequeueReusableCellWithIdentifier(QStringLiteral("file"));
    if (!cell)
        cell = new ui::TableViewCell(ui::TableViewCellStyle::Subtitle, QStringLiteral("file"));
    if (ip.row < 0 || ip.row >= entries_.size())
        return cell;
    const auto& entry = entries_[ip.row];
    cell->textLabel()->setText(QFileInfo(entry.path).fileName());
    cell->setAccessoryType(entry.folder ? ui::TableViewCellAccessoryType::DisclosureIndicator
                                        : ui::TableViewCellAccessoryType::None);
    struct stat st { };
    // Checked each time a cell is shown. stat follows links, so a link shows its target's size.
    const bool readable = ::access(entry.native.constData(), R_OK) == 0 && ::stat(entry.native.constData(), &st) == 0;
    cell->detailTextLabel()->setText(entry.folder ? QStringLiteral("文件夹")
                                     : readable   ? ChatViewsKitFiles::sizeText(st.st_size)
                                                  : kUnreadableFileText);
    return cell;
}

void ChatViewsKitFileChooser::choose(int row)
{
    if (row < 0 || row >= entries_.size())
        return;
    const auto entry = entries_[row];
    // A folder pushes a chooser that shares the same callback, so a file chosen deeper reaches the
    // first caller.
    if (entry.folder) {
        if (auto* nav = navigationController())
            nav->pushViewController(std::make_shared<ChatViewsKitFileChooser>(chosen_, entry), true);
        return;
    }
    // Opened by its real bytes: a name that is not UTF-8 opens as well.
    const int fd = ::open(entry.native.constData(), O_RDONLY | O_CLOEXEC);
    struct stat st { };
    const bool file = fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    if (fd >= 0)
        ::close(fd);
    const QString path = file ? openablePath(entry) : QString();
    if (path.isEmpty()) {
        ui::ProgressHUD::showError(kUnreadableFileText);
        return;
    }
    // Copied first: leave pops this chooser, which may destroy it and chosen_ with it.
    auto chosen = chosen_;
    leave();
    if (chosen)
        chosen(path);
}

void ChatViewsKitFileChooser::leave()
{
    auto* nav = navigationController();
    if (!nav)
        return;
    // Back to the screen beneath the first chooser of the stack.
    const auto stack = nav->viewControllers();
    // Pops to the screen beneath the first chooser. With the stack [chat, chooser A, chooser B],
    // i=1 finds A and pops to chat. A chooser at index 0 is never matched, so nothing pops.
    for (size_t i = 1; i < stack.size(); ++i)
        if (dynamic_cast<ChatViewsKitFileChooser*>(stack[i].get())) {
            nav->popToViewController(stack[i - 1].get(), true);
            return;
        }
}
