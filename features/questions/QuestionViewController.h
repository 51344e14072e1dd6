#pragma once
// The ask-a-question screen; later work fills it in.

#include "common/PlaceholderViewController.h"

class QuestionViewController : public PlaceholderViewController {
public:
    QuestionViewController() : PlaceholderViewController(QStringLiteral("QuestionViewController")) { }
};
