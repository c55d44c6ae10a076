// The skin's pictures and the application icon, compiled into the program.
#pragma once

// Registers the pictures under :/skin/ and the icon under :/icons/. They live in a static
// library, whose registration does not run by itself, so call this once at start, before
// the first picture is loaded.
void CorvaneInitResources();
