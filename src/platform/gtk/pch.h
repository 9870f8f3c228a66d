// Precompiled for every source of the GTK platform.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "pch.h"
