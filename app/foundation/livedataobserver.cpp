/*
 * Empty bodies rather than pure virtuals let a receiver leave out callbacks.
 */
#include "livedataobserver.h"

void LiveDataObserver::onScore(int, int, float, float, int *, int) {}
void LiveDataObserver::onIbi(int, int, int) {}
void LiveDataObserver::onPpg(const QByteArray &, bool) {}
void LiveDataObserver::onRealIbi(int, int, int) {}
