#pragma once

#include <QApplication>

// The application object: a file-open request of the system opens that
// database in the application window.
class MyApp : public QApplication
{
    Q_OBJECT
public:
    MyApp(int &argc, char **argv);

protected:
    bool event(QEvent *event) override;
};
