// The reverb's look of dialogs and text fields: the palette, Manrope titles and Open Sans text.
// Dialog.show calls styleDialog before the dialog appears.

function styleDialog(dialog) {
    dialog.panelColor = lightBGColor;
    dialog.panelFrameColor = separatorColor;
    dialog.shadeColor = colorAlpha(mainBGColor, 0.7);
    dialog.titleFont = "Manrope-Bold";
    dialog.titleColor = pianoColor;
    styleDialogWidgets(dialog, dialog);
    dialog.layoutButtons();
}

function styleDialogWidgets(dialog, w) {
    foreach (c in w.children) {
        if (c instanceof EditBox) {
            c.fillColor = mainBGColor;
            c.frameColor = separatorColor;
            c.focusFrameColor = secondaryControlColor;
            c.caretColor = primaryControlColor;
            c.selectionColor = primaryControlColorShadeMid;
            c.textColor = pianoColor;
        } else if (c instanceof Button) {
            var isDefault = c == dialog.defaultButton;
            c.fontName = "Manrope-SemiBold";
            c.color = isDefault ? primaryControlColorShadeMid : mainBGColor;
            c.hoverColor = isDefault ? primaryControlColor : separatorColor;
            // A disabled button keeps its faded text.
            c.textColor = (c.textColor & 0xFF000000) | ((isDefault ? pianoColor : secondaryControlColor) & 0xFFFFFF);
        } else if (c instanceof RememberChoiceCheckbox) {
            c.boxColor = mainBGColor;
            c.frameColor = separatorColor;
            c.checkColor = primaryControlColor;
            c.textColor = secondaryControlColor;
        } else if (c instanceof MultiLineLabel || c instanceof Label) {
            c.fontName = "Open Sans";
            c.textColor = secondaryControlColor;
        }
        styleDialogWidgets(dialog, c);
    }
}
