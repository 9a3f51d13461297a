/*
 * Hands control to run_app, which never returns to main.
 */
#include "host/run_app.h"

int main() { host::run_app(); }
