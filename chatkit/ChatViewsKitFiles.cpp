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

#include <algorithm>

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

QString ChatViewsKitFiles::userDocumentsFolder()
{
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!documents.isEmpty() && QFileInfo(documents).isDir() && !isAppData(documents))
        return QDir::cleanPath(documents);
    return QDir::homePath();
}

namespace {

// The path with links resolved where it exists, so a link into the app's home is caught.
QString realPath(const QString& path)
{
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    return QDir::cleanPath(canonical.isEmpty() ? info.absoluteFilePath() : canonical);
}

bool inside(const QString& path, const QString& folder)
{
    return path == folder || path.startsWith(folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/'));
}

} // namespace

bool ChatViewsKitFiles::isAppData(const QString& path)
{
    const QString p = realPath(path);
    if (inside(p, realPath(pf::AppHome::root())))
        return true;
    const QString settings = pf::Config::shared().loadedPath();
    return !settings.isEmpty() && p == realPath(settings);
}

QList<ChatViewsKitFiles::Entry> ChatViewsKitFiles::entriesIn(const QString& folder, bool* readable)
{
    const QDir dir(folder);
    const bool ok = dir.exists() && dir.isReadable();
    if (readable)
        *readable = ok;
    QList<Entry> out;
    if (!ok)
        return out;
    // Hidden entries (dot files, the desktop's caches and settings) are the system's.
    const QFileInfoList infos =
        dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System, QDir::DirsFirst | QDir::Name);
    for (const QFileInfo& info : infos) {
        if (info.fileName().startsWith(QLatin1Char('.')) || isAppData(info.absoluteFilePath()))
            continue;
        out << Entry{info.absoluteFilePath(), info.isDir()};
    }
    return out;
}

ChatViewsKitFileChooser::ChatViewsKitFileChooser(std::function<void(const QString&)> chosen, QString folder)
    : chosen_(std::move(chosen)), root_(folder.isEmpty() ? ChatViewsKitFiles::userDocumentsFolder() : folder)
{
    setTitle(folder.isEmpty() ? QStringLiteral("选择文件") : QFileInfo(root_).fileName());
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

void ChatViewsKitFileChooser::viewDidLoad()
{
    ui::TableViewController::viewDidLoad();
    bool readable = true;
    entries_ = ChatViewsKitFiles::entriesIn(root_, &readable);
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
    const QFileInfo info(entry.path);
    cell->textLabel()->setText(info.fileName());
    cell->setAccessoryType(entry.folder ? ui::TableViewCellAccessoryType::DisclosureIndicator
                                        : ui::TableViewCellAccessoryType::None);
    cell->detailTextLabel()->setText(entry.folder ? QStringLiteral("文件夹")
                                     : info.isReadable() ? ChatViewsKitFiles::sizeText(info.size())
                                                         : kUnreadableFileText);
    return cell;
}

void ChatViewsKitFileChooser::choose(int row)
{
    if (row < 0 || row >= entries_.size())
        return;
    const auto entry = entries_[row];
    if (entry.folder) {
        if (auto* nav = navigationController())
            nav->pushViewController(std::make_shared<ChatViewsKitFileChooser>(chosen_, entry.path), true);
        return;
    }
    QFile file(entry.path);
    if (!QFileInfo(entry.path).isFile() || !file.open(QIODevice::ReadOnly)) {
        ui::ProgressHUD::showError(kUnreadableFileText);
        return;
    }
    file.close();
    auto chosen = chosen_;
    leave();
    if (chosen)
        chosen(entry.path);
}

void ChatViewsKitFileChooser::leave()
{
    auto* nav = navigationController();
    if (!nav)
        return;
    // Back to the screen beneath the first chooser of the stack.
    const auto stack = nav->viewControllers();
    for (size_t i = 1; i < stack.size(); ++i)
        if (dynamic_cast<ChatViewsKitFileChooser*>(stack[i].get())) {
            nav->popToViewController(stack[i - 1].get(), true);
            return;
        }
}
