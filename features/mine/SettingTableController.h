#pragma once
// Settings: password change, the picture cache's size with its clearing, and two rows
// not offered yet.

#include "platform/ui/TableViewController.h"

#include <memory>

class ChatViewsKit;

class SettingTableController : public ui::TableViewController {
public:
    // Hands `kit` to the password change.
    explicit SettingTableController(std::shared_ptr<ChatViewsKit> kit);
    // "清理缓存（已使用%.0fMB）" for a disk cache of `bytes`.
    static QString cacheTitle(qint64 bytes);

    int numberOfRowsInSection(ui::TableView*, int) override { return 4; }
    ui::TableViewCell* cellForRowAtIndexPath(ui::TableView* tv, const ui::IndexPath& ip) override;
    void didSelectRowAtIndexPath(ui::TableView* tv, const ui::IndexPath& ip) override;

protected:
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

private:
    std::shared_ptr<ChatViewsKit> kit_;
    void clearCache();
};
