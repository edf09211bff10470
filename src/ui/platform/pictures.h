#pragma once
// The program's own pictures, drawn in code so that they are sharp at every
// scale factor. Icons carry a greyed image for the disabled state.
#include <QIcon>
#include <QPixmap>

namespace Pictures {

enum Id {
    AddPages,      // a stack of pages
    ModifyArrow,   // a page with a red arrow
    Eraser,        // an eraser
    GreenTick,     // a green tick
    RedCross,      // a red cross
    HelpDisc,      // a red question mark on a yellow disc
    ArrowUp,       // red arrow up
    ArrowDown,     // red arrow down
    Cancel,        // the standard cancel picture
    Trash,         // notes pad "Détruire"
    DoorClose,     // small picture of the About window's close button
};

QIcon icon(Id id);

// 16 x 16 lamps of the list: 0 grey ring (unused), 1 lit, 2 unlit. Drawn on
// olive (128,128,0), which stands for transparent, at the given pixel ratio.
QPixmap lamp(int index, qreal dpr = 1.0);
// Mask of the lamps: opaque inside the circle.
QBitmap lampMask(qreal dpr = 1.0);

// Red book with a yellow telephone: window and application icon.
QIcon appIcon();
QPixmap appIconPixmap(int size, qreal dpr = 1.0);

// The company logo "Velmorin" in red italic with a dark shadow on light grey
// (drawn transparent), 182 x 38.
QPixmap logo(qreal dpr = 1.0);

} // namespace Pictures
