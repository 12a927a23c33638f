#include <gtkmm.h>
