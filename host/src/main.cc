#include "host/run_app.h"

int main() { tillet_lib::run_app(); }
