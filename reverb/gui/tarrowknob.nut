// The product's knob. Dry/wet and reverb time move through the inter-instance link, which sets
// this instance too, so linked instances follow one gesture; other knobs edit their parameter.

// "dryWet" and "reverbTime" go through the link: [editing, value] method names of interplugin_vm.
kLinkedParameters := {
    dryWet = ["setDryWetEditing", "setDryWetValue"],
    reverbTime = ["setReverbTailTimeEditing", "setReverbTailTimeValue"]
};

function hasInterPluginLink() {
    return hasRootSlot("interplugin_vm") && ::interplugin_vm != null;
}

class TarrowKnob extends ParamKnob {
    link = null;

    constructor(owner, parameterToEdit) {
        ParamKnob.constructor.call(this, owner, parameterToEdit);
        var id = parameter.id();
        if (id in kLinkedParameters && hasInterPluginLink())
            link = kLinkedParameters[id];
    }

    function beginGesture() {
        if (link != null)
            ::interplugin_vm[link[0]].call(::interplugin_vm, true);
        else
            parameter.beginEdit();
    }

    function endGesture() {
        if (link != null)
            ::interplugin_vm[link[0]].call(::interplugin_vm, false);
        else
            parameter.endEdit();
    }

    function valueChanged(v) {
        if (link != null)
            ::interplugin_vm[link[1]].call(::interplugin_vm, v);
        else
            parameter.setValue(v);
    }
}
