#include "image_writers.h"
