// A knob over a plug-in parameter: one edit gesture per drag, redrawn when the plug-in reports a
// change, name and value shown while dragging.

class ParamKnob extends BaseKnob {
    parameter = null;
    title = "";

    constructor(owner, parameterToEdit) {
        BaseKnob.constructor.call(this, owner);
        parameter = parameterToEdit;
        parameterIndex = parameter.index;
        title = parameter.name();
        defaultValue = parameter.defaultValue();
        value = clamp01(parameter.value());
        observe(parameter.word(), function() {
            showValue(parameter.value());
        });
    }

    function beginGesture() {
        parameter.beginEdit();
    }
    function endGesture() {
        parameter.endEdit();
    }
    function valueChanged(v) {
        parameter.setValue(v);
    }

    function paint(p) {
        BaseKnob.paint.call(this, p);
        var size = min(width, height);
        p.setFont("Open Sans");
        p.setTextSize(11);
        p.setColor(0xFFBBDAFF);
        drawAlignedText(p, dragging || hovered ? parameter.displayText() : title, -20, size, width + 40, 20,
                        Painter.ALIGN_Center);
    }
}
