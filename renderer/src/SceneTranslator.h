// Writes the renderer's XML scene description of a host scene.
//
// <scene time="ticks" metersPerUnit="...">
//   <environment source="renderer|host"><map .../></environment>
//   <renderer class= classId=> <param .../>... </renderer>
//   <object|light|camera name= handle= class= classId= [parent=handle] [castShadows= receiveShadows=
//           primaryVisibility= secondaryVisibility= visibility=]>
//     <transform>12 numbers: the object transform's rows</transform>
//     <mesh id= vertices= faces= mapChannels= [bounds=]/> or <mesh ref=/>   (geometry)
//     <baseObject class= classId=> params </baseObject>
//     <modifier class= classId= name= enabled=> params </modifier>...   (top of the stack first)
//     <material id= name= class= classId=> params </material> or <material ref=/>
//   </...>
// </scene>
//
// A parameter is <param id= name= type= [block=]>value</param>: numbers as text, colours and points
// as components separated by single spaces, strings as text, a map as a child <map>, a material as a
// child <material>, a node as its name with a handle attribute; tables hold <item> children and a
// count. Retired (obsolete) parameters are left out.
//
// A <map> element is filled by exportChild: a constant colour as class "Solid" with the colour as its
// text; a map that derives from ExportableTexmap writes itself (after the id and name attributes);
// any other map, or one whose export answers false, is marked evaluatedBy="renderer" with its host
// class name (hostClass) and class id. A map or material met again is written as a ref to its id.
// Hidden and unrenderable geometry is left out; the children of every node are walked.
#pragma once
#include <map>
#include <string>
#include <imtl.h>
#include <inode.h>
#include <quenra/Color.h>
#include <quenra/Xml.h>
#include <ExportableTexmap.h>

namespace Quenra {

class SceneTranslator {
public:
    SceneTranslator(TimeValue t, Texmap* environment, bool ownEnvironment, const Rgb& background);
    // Throws std::runtime_error naming the node, material and map that could not be written.
    void translate(INode* root, ReferenceTarget* renderer, XmlWriterNode parent);

private:
    void writeNode(INode* node, XmlWriterNode scene);
    void writeMesh(INode* node, XmlWriterNode element);
    void writeParams(Animatable* owner, XmlWriterNode element);
    void writeValue(IParamBlock2* pb, const ParamDef& def, int tabIndex, XmlWriterNode element);
    void writeMaterial(Mtl* mtl, XmlWriterNode parent);
    void writeMap(Texmap* map, const Rgb& constant, XmlWriterNode node);

    TimeValue mTime;
    Texmap* mEnvironment;
    bool mOwnEnvironment;
    Rgb mBackground;
    ExportChild mExportChild;
    std::map<Texmap*, std::string> mMapIds;
    std::map<Mtl*, std::string> mMtlIds;
    std::map<Object*, std::string> mMeshIds;
};

} // namespace Quenra
