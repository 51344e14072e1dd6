#pragma once
// A screen that later work fills in: a white page that names itself.

#include "platform/ui/ViewController.h"

#include <QString>

class PlaceholderViewController : public ui::ViewController {
public:
    explicit PlaceholderViewController(QString name) : name_(std::move(name)) { }
    const QString& placeholderName() const { return name_; }

protected:
    void viewDidLoad() override;

private:
    QString name_;
};
