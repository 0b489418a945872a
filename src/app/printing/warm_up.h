#pragma once
// Readies what the first print of a session would otherwise wait for.

namespace app::printing {

// Loads the printing library, the print fonts with the glyphs of Latin text, digits and the
// Bengali letters at the sizes bills use, and a page buffer. Meant for a worker thread at
// start-up; it takes a few tens of milliseconds and about 7 MB. Never throws: whatever fails
// here fails again, and is reported, when something is printed.
void warm_up_printing() noexcept;

}  // namespace app::printing
