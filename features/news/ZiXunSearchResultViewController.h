#pragma once
// The "资讯" page of the search screen: the matching articles, five at a time, under
// the matching topic's header. Without a named topic (an empty name is none) only
// "暂无数据！" shows. A row opens its article. The toggle of the header posts
// "UIRefreshWenDaControllerTopView"; the question page's comes back as
// "UIRefreshZiXunControllerTopView".

#include "common/SearchResultsPage.h"
#include "features/news/ZiXunCollectionModel.h"

#include <memory>
#include <vector>

class ZiXunSearchResultViewController : public SearchResultsPage {
public:
    static constexpr int kPageSize = 5;

    ZiXunSearchResultViewController();

    const std::vector<ZiXunCollectionModelPtr>& listArray() const;

private:
    class Rows;
    explicit ZiXunSearchResultViewController(std::shared_ptr<Rows> rows);

    std::shared_ptr<Rows> articles_;
};
