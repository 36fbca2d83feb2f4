// placeholder: filled in by the module's author
#include "reports/reports.h"
void COMP() {}
void UGRP() {}
