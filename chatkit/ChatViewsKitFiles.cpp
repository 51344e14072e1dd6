#include "chatkit/ChatViewsKitFiles.h"

#include "platform/foundation/AppHome.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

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

QStringList ChatViewsKitFiles::filesUnder(const QString& folder)
{
    QStringList out;
    const QDir root(folder);
    QDirIterator it(folder, QDir::Files | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // Hidden files and anything inside a hidden folder are the system's.
        const QStringList parts = root.relativeFilePath(path).split(QLatin1Char('/'));
        if (std::none_of(parts.begin(), parts.end(), [](const QString& s) { return s.startsWith(QLatin1Char('.')); }))
            out << path;
    }
    std::sort(out.begin(), out.end(),
              [&](const QString& a, const QString& b) { return root.relativeFilePath(a) < root.relativeFilePath(b); });
    return out;
}

ChatViewsKitFileChooser::ChatViewsKitFileChooser(std::function<void(const QString&)> chosen)
    : chosen_(std::move(chosen)), root_(pf::AppHome::documentsPath())
{
    setTitle(QStringLiteral("选择文件"));
    setHidesBottomBarWhenPushed(true);
}

void ChatViewsKitFileChooser::viewDidLoad()
{
    ui::TableViewController::viewDidLoad();
    files_ = ChatViewsKitFiles::filesUnder(root_);
    if (files_.isEmpty()) {
        empty_ = new ui::Label(ui::Rect(0, 120, view()->width(), 30), view());
        empty_->setText(QStringLiteral("文档中还没有文件"));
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
    const QFileInfo info(files_.value(ip.row));
    const QString folder = QDir(root_).relativeFilePath(info.absolutePath());
    cell->textLabel()->setText(info.fileName());
    cell->detailTextLabel()->setText(ChatViewsKitFiles::sizeText(info.size()) +
                                     (folder == QLatin1String(".") ? QString() : QStringLiteral("  ·  ") + folder));
    return cell;
}

void ChatViewsKitFileChooser::choose(int row)
{
    if (row < 0 || row >= files_.size())
        return;
    const QString path = files_[row];
    auto chosen = chosen_;
    if (auto* nav = navigationController())
        nav->popViewControllerAnimated(true);
    if (chosen)
        chosen(path);
}
