/*
 * Writes the host scene at one time as XML: a scene element holding the environment, the
 * renderer's settings and one element per renderable geometry node, light or camera. Each node
 * element carries its transform, its render mesh summary, the parameters of its base object and
 * modifiers, and its material. Meshes, materials and maps get an id counted from 1 the first time
 * they are written, keyed by pointer in the translator's maps, and each later occurrence writes
 * only a ref to that id. Maps that can export themselves do so and call back into writeMap for
 * their child maps; the rest are marked for the renderer to evaluate. Failures are rethrown as
 * TranslateError, with each level prefixing its place.
 */
#include <memory>
#include <stdexcept>
#include <maxapi.h>
#include <quenra/XmlPugi.h>
#include "Convert.h"
#include "SceneTranslator.h"

namespace Quenra {

namespace {

// An error that already names where it happened; outer levels prefix their own place.
class TranslateError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

std::string className(Animatable* a) {
    MSTR s;
    a->GetClassName(s);
    return s.ToUTF8();
}

// Names a material or map for an error message, as in map 'Sky' (Bitmap).
std::string describe(const char* kind, MtlBase* m) {
    return std::string(kind) + " '" + m->GetName().ToUTF8() + "' (" + className(m) + ")";
}

// Joins the values with single spaces and no trailing space; an empty list gives an empty string.
String join(std::initializer_list<float> values) {
    String s;
    for (float v : values) {
        if (!s.empty()) s += " ";
        s += v;
    }
    return s;
}

// The attribute name can be changed, so that maps the renderer evaluates record the host class as
// hostClass.
void writeClass(Animatable* a, XmlWriterNode element, const char* attribute = "class") {
    element.addAttribute(attribute, className(a));
    element.addAttribute("classId", a->ClassID().ToString());
}

// Removes every child and attribute and leaves an empty element to rewrite; it discards whatever a
// declined self-export wrote.
void clear(XmlWriterNode node) {
    pugi::xml_node n = toPugi(node);
    while (n.first_child())
        n.remove_child(n.first_child());
    while (n.first_attribute())
        n.remove_attribute(n.first_attribute());
}

// Only geometry, lights and cameras get an element. Any other object yields null and writes
// nothing, though its children are still visited.
const char* elementFor(SClass_ID sid) {
    switch (sid) {
    case GEOMOBJECT_CLASS_ID:
        return "object";
    case LIGHT_CLASS_ID:
        return "light";
    case CAMERA_CLASS_ID:
        return "camera";
    default:
        return nullptr;
    }
}

} // namespace

// mExportChild captures this, so exportable maps may call it only while the translator lives. It
// routes their child maps through writeMap, and so through the same ids.
SceneTranslator::SceneTranslator(TimeValue t, Texmap* environment, bool ownEnvironment, const Rgb& background)
    : mTime(t), mEnvironment(environment), mOwnEnvironment(ownEnvironment), mBackground(background) {
    mExportChild = [this](Texmap* map, const Rgb& constant, XmlWriterNode node) {
        writeMap(map, constant, node);
    };
}

void SceneTranslator::translate(INode* root, ReferenceTarget* renderer, XmlWriterNode parent) {
    XmlWriterNode scene = parent.addChild("scene");
    scene.addAttribute("time", mTime);
    // The master scale in meters lets a reader convert the scene's units.
    scene.addAttribute("metersPerUnit", GetCOREInterface()->GetMasterScale(UNITS_METERS));

    XmlWriterNode env = scene.addChild("environment");
    env.addAttribute("source", mOwnEnvironment ? "renderer" : "host");
    try {
        // With no environment map, writeMap writes a Solid element holding the background colour.
        writeMap(mEnvironment, mBackground, env.addChild("map"));
    } catch (const std::exception& e) {
        // Errors chain as they rise, so a failing parameter reads like environment: map 'Sky'
        // (Bitmap): parameter 3 'x' item 0 cannot be read.
        throw TranslateError(std::string("environment: ") + e.what());
    }

    if (renderer) {
        XmlWriterNode settings = scene.addChild("renderer");
        writeClass(renderer, settings);
        try {
            writeParams(renderer, settings);
        } catch (const std::exception& e) {
            throw TranslateError(std::string("renderer settings: ") + e.what());
        }
    }
    // The root itself gets no element; the walk starts at its children.
    for (int i = 0; i < root->NumberOfChildren(); ++i)
        writeNode(root->GetChildNode(i), scene);
}

void SceneTranslator::writeNode(INode* node, XmlWriterNode scene) {
    Object* obj = node->EvalWorldState(mTime).obj;
    const char* kind = obj ? elementFor(obj->SuperClassID()) : nullptr;
    bool geometry = kind && obj->SuperClassID() == GEOMOBJECT_CLASS_ID;
    // Geometry that is not renderable, or is hidden, is dropped; hidden lights and cameras are
    // still written.
    if (geometry && (!node->Renderable() || node->IsHidden() || !obj->IsRenderable())) kind = nullptr;
    if (kind) {
        try {
            XmlWriterNode e = scene.addChild(kind);
            e.addAttribute("name", ToUTF8(node->GetName()));
            e.addAttribute("handle", node->GetHandle());
            writeClass(obj, e);
            INode* parent = node->GetParentNode();
            // Only a parent other than the root is recorded, by handle. A parent that was skipped
            // is still named, even though it has no element.
            if (parent && !parent->IsRootNode()) e.addAttribute("parent", parent->GetHandle());
            if (geometry) {
                e.addAttribute("castShadows", int(node->CastShadows()));
                e.addAttribute("receiveShadows", int(node->RcvShadows()));
                e.addAttribute("primaryVisibility", int(node->GetPrimaryVisibility()));
                e.addAttribute("secondaryVisibility", int(node->GetSecondaryVisibility()));
                e.addAttribute("visibility", node->GetVisibility(mTime));
            }
            Matrix3 tm = node->GetObjTMAfterWSM(mTime);
            // The transform is written row by row, three values per row with the translation last:
            // twelve numbers in all.
            Point3 r[4] = {tm.GetRow(0), tm.GetRow(1), tm.GetRow(2), tm.GetRow(3)};
            e.addChild("transform", join({r[0].x, r[0].y, r[0].z, r[1].x, r[1].y, r[1].z, r[2].x, r[2].y,
                                          r[2].z, r[3].x, r[3].y, r[3].z}));
            if (geometry) writeMesh(node, e);
            Object* ref = node->GetObjectRef();
            if (Object* base = ref ? ref->FindBaseObject() : nullptr) {
                XmlWriterNode b = e.addChild("baseObject");
                writeClass(base, b);
                writeParams(base, b);
            }
            // Modifiers are written in the derived object's index order; enabled is 1 only when
            // the modifier is on both in general and for render.
            if (auto* derived = dynamic_cast<IDerivedObject*>(ref)) {
                for (int i = 0; i < derived->NumModifiers(); ++i) {
                    Modifier* mod = derived->GetModifier(i);
                    if (!mod) continue;
                    XmlWriterNode m = e.addChild("modifier");
                    writeClass(mod, m);
                    m.addAttribute("name", mod->GetName().ToUTF8());
                    m.addAttribute("enabled", int(mod->IsEnabled() && mod->IsEnabledInRender()));
                    writeParams(mod, m);
                }
            }
            if (Mtl* mtl = node->GetMtl()) writeMaterial(mtl, e);
        } catch (const std::exception& e) {
            // Only this node's own work is wrapped. The child loop below sits outside the try, so
            // an error in a child carries only that child's name.
            throw TranslateError("node '" + ToUTF8(node->GetName()) + "': " + e.what());
        }
    }
    for (int i = 0; i < node->NumberOfChildren(); ++i)
        writeNode(node->GetChildNode(i), scene);
}

void SceneTranslator::writeMesh(INode* node, XmlWriterNode element) {
    // Meshes are keyed by object reference, so instances that share one object all refer to the
    // first mesh's id.
    Object* key = node->GetObjectRef();
    XmlWriterNode m = element.addChild("mesh");
    if (auto it = mMeshIds.find(key); it != mMeshIds.end()) {
        m.addAttribute("ref", it->second);
        return;
    }
    auto* geom = dynamic_cast<GeomObject*>(node->EvalWorldState(mTime).obj);
    View view;
    BOOL needDelete = FALSE;
    Mesh* mesh = geom ? geom->GetRenderMesh(mTime, node, view, needDelete) : nullptr;
    // The mesh is deleted on return only when the object reports that it made one for this call.
    std::unique_ptr<Mesh> owned(needDelete ? mesh : nullptr);
    // Ids follow the order of first sight, so the third distinct object gets mesh3. The id is
    // stored even when no mesh can be built, and such a mesh reports zero vertices and zero faces.
    std::string id = "mesh" + std::to_string(mMeshIds.size() + 1);
    mMeshIds[key] = id;
    m.addAttribute("id", id);
    m.addAttribute("vertices", mesh ? mesh->getNumVerts() : 0);
    m.addAttribute("faces", mesh ? mesh->getNumFaces() : 0);
    if (!mesh) return;
    String channels;
    // Channel 0 is left out; the supported channels from 1 up are listed with spaces, as in "1 2".
    for (int mp = 1; mp < mesh->getNumMaps(); ++mp) {
        if (!mesh->mapSupport(mp)) continue;
        if (!channels.empty()) channels += " ";
        channels += mp;
    }
    m.addAttribute("mapChannels", channels);
    Box3 box = mesh->getBoundingBox();
    // An empty box writes no bounds.
    if (!box.IsEmpty())
        m.addAttribute("bounds",
                       join({box.pmin.x, box.pmin.y, box.pmin.z, box.pmax.x, box.pmax.y, box.pmax.z}));
}

// Writes every non-obsolete parameter of every block the owner has, and skips blocks without a
// description. The block id is written only when it is not 0.
void SceneTranslator::writeParams(Animatable* owner, XmlWriterNode element) {
    for (int b = 0; b < owner->NumParamBlocks(); ++b) {
        IParamBlock2* pb = owner->GetParamBlock(b);
        if (!pb || !pb->GetDesc()) continue;
        for (const ParamDef& def : pb->GetDesc()->Params()) {
            if (def.obsolete()) continue;
            XmlWriterNode p = element.addChild("param");
            p.addAttribute("id", int(def.id));
            p.addAttribute("name", ToUTF8(def.int_name));
            p.addAttribute("type", ParamTypeName(def.type));
            if (pb->ID() != 0) p.addAttribute("block", int(pb->ID()));
            // A table parameter writes its count and one item child per entry; any other parameter
            // writes its value into the param element itself.
            if (is_tab(def.type)) {
                int n = pb->Count(def.id);
                p.addAttribute("count", n);
                for (int i = 0; i < n; ++i)
                    writeValue(pb, def, i, p.addChild("item"));
            } else {
                writeValue(pb, def, 0, p);
            }
        }
    }
}

void SceneTranslator::writeValue(IParamBlock2* pb, const ParamDef& def, int tabIndex, XmlWriterNode element) {
    PB2Value v;
    Interval valid = FOREVER;
    // A value that cannot be read stops the whole translation with this message, wrapped in turn
    // by each outer level.
    if (!pb->GetValue(def.id, mTime, v, valid, tabIndex))
        throw TranslateError("parameter " + std::to_string(def.id) + " '" + ToUTF8(def.int_name) + "' item " +
                             std::to_string(tabIndex) + " cannot be read");
    switch (def.kind()) {
    case PBKind::Float:
        element.setValue(v.f);
        break;
    case PBKind::Int:
        element.setValue(v.i);
        break;
    case PBKind::Point3:
        element.setValue(join({v.p.x, v.p.y, v.p.z}));
        break;
    case PBKind::Point4:
        element.setValue(join({v.p4.x, v.p4.y, v.p4.z, v.p4.w}));
        break;
    case PBKind::String:
        element.setValue(v.s.ToUTF8());
        break;
    // A null reference leaves an empty element. Maps and materials are written in full or as refs.
    // Nodes are written only by handle and name, so the walk never follows a node reference, and
    // any other target writes only its class.
    case PBKind::Ref:
        if (!v.r) break;
        switch (base_type(def.type)) {
        case TYPE_TEXMAP:
            if (auto* map = dynamic_cast<Texmap*>(v.r)) writeMap(map, Rgb::BLACK, element.addChild("map"));
            break;
        case TYPE_MTL:
            if (auto* mtl = dynamic_cast<Mtl*>(v.r)) writeMaterial(mtl, element);
            break;
        case TYPE_INODE:
            if (auto* node = dynamic_cast<INode*>(v.r)) {
                element.addAttribute("handle", node->GetHandle());
                element.setValue(ToUTF8(node->GetName()));
            }
            break;
        default:
            writeClass(v.r, element);
            break;
        }
        break;
    // Unsupported kinds leave the param element empty.
    case PBKind::Unsupported:
        break;
    }
}

void SceneTranslator::writeMaterial(Mtl* mtl, XmlWriterNode parent) {
    XmlWriterNode m = parent.addChild("material");
    if (auto it = mMtlIds.find(mtl); it != mMtlIds.end()) {
        m.addAttribute("ref", it->second);
        return;
    }
    std::string id = "mtl" + std::to_string(mMtlIds.size() + 1);
    // The id is stored before the parameters are written, so a material reached again through its
    // own parameters writes a ref instead of recursing.
    mMtlIds[mtl] = id;
    m.addAttribute("id", id);
    m.addAttribute("name", mtl->GetName().ToUTF8());
    writeClass(mtl, m);
    try {
        Interval valid = FOREVER;
        // Updating at the scene time first makes the written parameters match what a render at
        // that time would use.
        mtl->Update(mTime, valid);
        writeParams(mtl, m);
    } catch (const std::exception& e) {
        throw TranslateError(describe("material", mtl) + ": " + e.what());
    }
}

void SceneTranslator::writeMap(Texmap* map, const Rgb& constant, XmlWriterNode node) {
    // No map gives a Solid element carrying the caller's constant; each call writes a fresh one,
    // with no id.
    if (!map) {
        node.addAttribute("class", "Solid");
        node.setValue(constant);
        return;
    }
    if (auto it = mMapIds.find(map); it != mMapIds.end()) {
        node.addAttribute("ref", it->second);
        return;
    }
    std::string id = "map" + std::to_string(mMapIds.size() + 1);
    // As with materials, the id is stored before the map is updated or exported, so any cycle ends
    // in a ref.
    mMapIds[map] = id;
    auto header = [&] {
        node.addAttribute("id", id);
        node.addAttribute("name", map->GetName().ToUTF8());
    };
    header();
    try {
        Interval valid = FOREVER;
        map->Update(mTime, valid);
        if (auto* exportable = dynamic_cast<ExportableTexmap*>(map)) {
            // A self-export that returns true is complete. One that returns false may have written
            // partly, so the element is cleared and its id and name rewritten before the fallback
            // below.
            if (exportable->exportMap(nullptr, mExportChild, node)) return;
            clear(node);
            header();
        }
    } catch (const std::exception& e) {
        throw TranslateError(describe("map", map) + ": " + e.what());
    }
    // This handles maps with no self-export, or whose export declined: the renderer evaluates
    // them, and their host class is kept as hostClass.
    node.addAttribute("evaluatedBy", "renderer");
    writeClass(map, node, "hostClass");
}

} // namespace Quenra
