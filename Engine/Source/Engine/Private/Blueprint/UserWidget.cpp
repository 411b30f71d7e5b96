/*
 * Registers UUserWidget with the class system and defines nothing else.
 */
#include "Blueprint/UserWidget.h"

IMPLEMENT_CLASS(UUserWidget);
