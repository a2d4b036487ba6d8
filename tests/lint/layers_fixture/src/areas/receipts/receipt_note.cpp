#include "receipt_note.h"
#include "areas/receipts/receipt_note.h"
#include "areas/students/students_screen.h"
#include "ui/page.h"
#include <QString>
