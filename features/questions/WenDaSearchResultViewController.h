#pragma once
// The "问答" page of the search screen: the matching questions, eight at a time, under
// the matching topic's header (an empty name is a name). Without a topic the questions
// found still show, right under the titles. A row opens its question by "qid"; its tag
// does nothing here. The toggle of the header posts "UIRefreshZiXunControllerTopView";
// the news page's comes back as "UIRefreshWenDaControllerTopView".

#include "common/SearchResultsPage.h"
#include "features/questions/StateRows.h"

#include <memory>
#include <vector>

class WenDaSearchResultViewController : public SearchResultsPage {
public:
    static constexpr int kPageSize = 8;

    WenDaSearchResultViewController();

    const std::vector<StateFrameModelPtr>& listArray() const;

private:
    class Rows;
    explicit WenDaSearchResultViewController(std::shared_ptr<Rows> rows);

    std::shared_ptr<Rows> questions_;
};
