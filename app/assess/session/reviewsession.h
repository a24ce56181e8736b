#pragma once

#include <QWidget>

class QPushButton;

namespace KyAssess {

class OneSession;

// The beat review as the running assessment opens and drives it: shown over
// the view once a result is computed, told of every panel press, and asked
// for its edit mode and whether it holds edits. The review itself fills it.
class ReviewSession : public QWidget
{
public:
    ReviewSession(OneSession *session, QWidget *parent);
    ~ReviewSession() override;

    virtual void on_Button(QPushButton *button);

    OneSession *session;
    bool editMode = false;
    bool edits = false;
};

} // namespace KyAssess
