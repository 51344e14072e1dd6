#pragma once
// The topic that matched a search and the header both search result pages show it in:
// a round picture, the name, the article and question counts, and a subscribe button
// whose taps go to the delegate (the header changes nothing by itself).

#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/View.h"
#include "platform/ui/WeakDelegate.h"

#include <QJsonObject>
#include <QMetaType>
#include <QPointer>
#include <QString>

#include <memory>
#include <optional>

class SearchTopicModel {
public:
    QString tid;
    std::optional<QString> name;  // no name: no topic (an empty name is a name)
    QString image;
    bool isFocus = false;
    QString countNews;
    QString countQuestion;
    QString topic_type;
    QString product_id;

    void setKeyValues(const QJsonObject& o);
    static std::shared_ptr<SearchTopicModel> fromJson(const QJsonObject& o);
};

using SearchTopicModelPtr = std::shared_ptr<SearchTopicModel>;
Q_DECLARE_METATYPE(SearchTopicModelPtr)

class SearchTopicView;

class SearchTopicViewDelegate {
public:
    virtual ~SearchTopicViewDelegate() = default;
    virtual void SearchTopicViewClickButton(ui::Button* button) = 0;
};

class SearchTopicView : public ui::View {
public:
    explicit SearchTopicView(QWidget* parent = nullptr);

    void setDelegate(ui::WeakDelegate<SearchTopicViewDelegate> d) { delegate_ = std::move(d); }
    const SearchTopicModelPtr& searchTopicM() const { return searchTopicM_; }
    // Stores the model and lays out and fills the whole header again.
    void setSearchTopicM(const SearchTopicModelPtr& m);

    ui::ImageView* iconView() const { return icon_; }
    ui::Label* nameLabel() const { return name_; }
    ui::Label* countLabel() const { return count_; }
    ui::Button* focusButton() const { return button_; }

private:
    void clickButton();

    ui::WeakDelegate<SearchTopicViewDelegate> delegate_;
    SearchTopicModelPtr searchTopicM_;
    QPointer<ui::ImageView> icon_;
    QPointer<ui::Label> name_;
    QPointer<ui::Label> count_;
    QPointer<ui::Button> button_;
};
