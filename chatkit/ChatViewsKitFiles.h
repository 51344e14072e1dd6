#pragma once
// Files in chat: the chooser over the app's Documents folder ("文件" on the plug-in
// board) and the texts a file bubble shows.

#include "platform/ui/TableViewController.h"

#include <QList>
#include <QPointer>
#include <QString>

#include <functional>

namespace ui {
class Label;
}

class ChatViewsKitFiles {
public:
    // "512 B", "1.5 KB", "2.0 MB", "1.1 GB".
    static QString sizeText(qint64 bytes);
    // The files under `folder` and its sub-folders (hidden ones left out), by their
    // path inside it.
    static QStringList filesUnder(const QString& folder);
};

// Lists the files under Documents; a tap hands the file's path over and goes back.
class ChatViewsKitFileChooser : public ui::TableViewController {
public:
    explicit ChatViewsKitFileChooser(std::function<void(const QString& path)> chosen);
    // Absolute paths, in the listed order.
    const QStringList& files() const { return files_; }
    void choose(int row);
    ui::Label* emptyLabel() const { return empty_; }

    int numberOfRowsInSection(ui::TableView*, int) override { return static_cast<int>(files_.size()); }
    ui::TableViewCell* cellForRowAtIndexPath(ui::TableView* tv, const ui::IndexPath& ip) override;
    double heightForRowAtIndexPath(ui::TableView*, const ui::IndexPath&) override { return 60; }
    void didSelectRowAtIndexPath(ui::TableView*, const ui::IndexPath& ip) override { choose(ip.row); }

protected:
    void viewDidLoad() override;

private:
    std::function<void(const QString&)> chosen_;
    QString root_;
    QStringList files_;
    QPointer<ui::Label> empty_;
};
