// Drawing files: read, given their snap points, strung into chains from
// both ends and ordered nearest first, as engraving does.
#include <cstdio>

#include "fuzz/fuzz_support.h"
#include "zph10/dxf/dxf_entities.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_root_init();
    fuzz_write("c/zph10/fuzz.dxf", data, size);
    TEntityList drawing;
    if (drawing.Read(fuzz_native("c/zph10/fuzz.dxf").c_str()) != 0) return 0;
    drawing.AddSnapPoints(0.001);
    TEntityListSet set;
    TEntityPtrList scratch;
    for (TEntityNode* n = drawing.Head(); n; n = n->next) {
        if (!n->entity->IsDrawingEntity() || n->entity->IsSelected()) continue;
        auto* chain = new TEntityPtrList;
        n->entity->Select();
        chain->Append(n);
        chain->BuildChain(&drawing, &scratch, 0xFFFF, 0.001);
        chain->Reverse();
        chain->BuildChain(&drawing, &scratch, 0xFFFF, 0.001);
        chain->IsClosed(0.001);
        chain->IsRectangle(0.001);
        chain->IsCircle(0.001);
        set.Add(chain);
    }
    set.SetOperation(48);
    set.OrderNearestFirst();
    return 0;
}
