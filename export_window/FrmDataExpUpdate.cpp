#include "export_window/FrmDataExp.h"

void TFormQuarnwell::SpeedButton4Click(QObject*) {}
