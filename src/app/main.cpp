#include "app/app_main.h"

int main(int argc, char** argv) { return app::program_main(argc, argv); }
