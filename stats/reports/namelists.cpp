// placeholder: filled in by the module's author
#include "reports/reports.h"
void TWIT() {}
void BDAY() {}
void ULST() {}
