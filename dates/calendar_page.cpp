// The calendar page. Empty until the calendar subsystem is written (see
// dates/calendar_page.h).
#include "dates/calendar_page.h"

void calendar_page_draw(const IndexEntry*, DateTime) {}
