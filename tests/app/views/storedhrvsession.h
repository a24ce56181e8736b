#pragma once

#include "hrvfixture.h"
#include "storefixture.h"

#include <cmath>

namespace StoredHrv {

// Stores a valid session of 480 beats that swing around 900 ms,
// so that neighbouring beats stand at different heights on the graph.
inline SessionId storeSwingingSession(StoreWindow &store, const UserId &user, time_t start)
{
    StoreFixture::addUsers(store.sql(), {user});
    Session s(store.db.connection(), &store.table);
    StoreFixture::fillValidSession(s, user, start, 480);
    for (int j = 0; j < s.sampledIbi.size(); ++j)
        s.sampledIbi[j] = Merivo::ibi_t(900 + 80 * std::sin(j * 0.3), 1, 0);
    s.validStatus = 1;
    return s.toDatabase(false, false, true, true);
}

// Loads the stored session into the table and draws its beats on the graph
// as the window shows a stored session. True when every beat is drawn.
inline bool showStoredSession(StoreWindow &store, HrvWindow &w, const SessionId &id)
{
    if (!store.table.fromDatabase(id))
        return false;
    w.host.table = &store.table;
    w.host.inView = id;
    HRV &g = w.graph();
    g.reset();
    const QVector<Merivo::ibi_t> &beats = store.s().sampledIbi;
    g.rescaleTime(HRV::duration(beats.size() * 0.5), HRV::milliseconds(500));
    g.batchMode = true;
    for (int j = 0; j < beats.size(); ++j)
        w.frame->onIbi(int(beats[j].ibi), beats[j].artifact, 500 * (j + 1));
    g.batchMode = false;
    g.doBatch();
    g.setTimeAxis(HRV::duration(0));
    g.rescale();
    return g.points().size() == beats.size();
}

} // namespace StoredHrv
