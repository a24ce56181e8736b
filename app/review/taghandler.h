#pragma once

#include <QPointF>

#include <chrono>

class TagItem;

// A graph view that shows annotation markers: it places them on its own axes,
// takes them off again and tells the session time at a point.
class TagHandler
{
public:
    virtual ~TagHandler();
    virtual std::chrono::duration<double> posToTime(QPointF pos) = 0;
    virtual void addTag(TagItem *item) = 0;
    virtual void removeTag(TagItem *item) = 0;
    // Opens the dialog of the pending marker and clears it.
    virtual void handleTagMousePress() = 0;

    // The marker whose dialog waits to open.
    TagItem *pendingTagItem = nullptr;
};
