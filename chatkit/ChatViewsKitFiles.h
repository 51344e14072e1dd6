#pragma once
// Files in chat: the chooser over the user's own documents ("文件" on the plug-in
// board) and the texts a file bubble shows.
//
// The chooser starts in the user's documents folder (the desktop's documents folder,
// else the home folder), never in the app's home: that holds the engine's stores,
// logs, caches and settings, which are the app's, not the user's to send.

#include "platform/ui/TableViewController.h"

#include <QByteArray>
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
    // Where the chooser starts: the desktop's documents folder when it exists, else home.
    static QString userDocumentsFolder();
    // The app's own data: anything inside its home folder, its settings file, and any other
    // name of a file in the home (files compared by device and inode).
    static bool isAppData(const QString& path);

    struct Entry {
        QString path;  // absolute, as shown: bytes of a name that are not UTF-8 read as U+FFFD
        bool folder = false;
        QByteArray native;  // the real bytes of the path, which open it
    };
    // What `folder` offers: its folders, then its files, each by name; hidden entries and
    // the app's own data left out. `readable` (when given) says whether the folder could
    // be listed at all. The app's home is looked up once a listing.
    static QList<Entry> entriesIn(const QString& folder, bool* readable = nullptr);
    // How many times the app's home was looked up so far (tests).
    static int homeLookups();

    // A path as the person can find it: in full from the root, wherever the app was started.
    // The app's home is not the person's documents folder (where the chooser starts), so
    // a file in it is named with the whole way there.
    static QString shownPath(const QString& path);
    // The chooser's link for a file whose name is not UTF-8 (below) goes once its bytes
    // went with the message; any other path is left alone.
    static void releaseChosen(const QString& path);
    // The links an earlier run left (its sends never finished).
    static void removeLeftoverChosen();
};

// One folder of the user's files: a folder opens the next chooser, a file is handed over
// (the choosers go back to the screen beneath the first one). A file that cannot be read
// says so and stays.
class ChatViewsKitFileChooser : public ui::TableViewController {
public:
    static inline const QString kEmptyText = QStringLiteral("这个文件夹是空的");
    static inline const QString kUnreadableFolderText = QStringLiteral("无法打开这个文件夹");
    static inline const QString kUnreadableFileText = QStringLiteral("无法读取这个文件");

    // `folder` empty: the user's documents folder. A file whose path is not UTF-8 is handed
    // over as a link to it, under its shown name, in the app's tmp folder.
    explicit ChatViewsKitFileChooser(std::function<void(const QString& path)> chosen, QString folder = {});
    // A folder another chooser listed.
    ChatViewsKitFileChooser(std::function<void(const QString& path)> chosen, const ChatViewsKitFiles::Entry& folder);
    const QString& folder() const { return root_; }
    const QList<ChatViewsKitFiles::Entry>& entries() const { return entries_; }
    // Absolute paths of the files listed, in the listed order.
    QStringList files() const;
    void choose(int row);
    ui::Label* emptyLabel() const { return empty_; }

    int numberOfRowsInSection(ui::TableView*, int) override { return static_cast<int>(entries_.size()); }
    ui::TableViewCell* cellForRowAtIndexPath(ui::TableView* tv, const ui::IndexPath& ip) override;
    double heightForRowAtIndexPath(ui::TableView*, const ui::IndexPath&) override { return 60; }
    void didSelectRowAtIndexPath(ui::TableView*, const ui::IndexPath& ip) override { choose(ip.row); }

protected:
    void viewDidLoad() override;

private:
    void leave();

    std::function<void(const QString&)> chosen_;
    QString root_;
    QByteArray nativeRoot_;
    QList<ChatViewsKitFiles::Entry> entries_;
    QPointer<ui::Label> empty_;
};
