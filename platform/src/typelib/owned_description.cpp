/*
 * Turns a borrowed type-library description into one that owns every string and list, and serves
 * it as a DescriptionSource. CopyDescription deep-copies a KdTypeLibDesc into an OwnedModel.
 * OwnedDescription moves that model into an OwnedSource, whose BuildViews rebuilds the Kd* view
 * structs over the model's strings and the source's own vectors. The source must therefore outlive
 * every use of the KdTypeLibDesc it returns.
 */
#include "owned_description.h"

namespace kd::typelib {
namespace {

// The name view borrows from ref.name, so it stays valid only while that OwnedRef does.
KdTypeRef ViewOf(const OwnedRef& ref) { return {ref.name, ref.guid, ref.import}; }

// The description over an owned model. Neither moves once built, so the
// views' spans and string views stay valid.
class OwnedSource final : public DescriptionSource {
 public:
  explicit OwnedSource(OwnedModel model) : model_(std::move(model)) { BuildViews(); }

  const KdTypeLibDesc& Description() const override { return desc_; }

 private:
  // Runs once, after model_ has taken the model. The library's strings are repointed at
  // model_.libraryText because, after CopyDescription, they still point into the description that
  // was copied.
  void BuildViews() {
    model_.library.name = model_.libraryText[0];
    model_.library.helpString = model_.libraryText[1];
    model_.library.helpFile = model_.libraryText[2];
    for (const OwnedImport& import : model_.imports)
      imports_.push_back({import.file, import.libid, import.major, import.minor});

    // Each per-type vector gets one slot per type before any is filled, so index t names the same
    // type in all of them.
    const std::size_t count = model_.types.size();
    constants_.resize(count);
    params_.resize(count);
    members_.resize(count);
    impls_.resize(count);
    for (std::size_t t = 0; t < count; ++t) {
      const OwnedType& type = model_.types[t];
      for (const OwnedConst& constant : type.constants)
        constants_[t].push_back({constant.name, constant.value});
      // Every parameter list of the type is built before any member takes a span of it. params_[t]
      // is not resized afterwards, so those spans keep pointing at the filled vectors.
      params_[t].resize(type.members.size());
      for (std::size_t m = 0; m < type.members.size(); ++m)
        for (const OwnedParam& param : type.members[m].params)
          params_[t][m].push_back({param.name, param.dir, {param.vt, param.pointers, ViewOf(param.ref)}});
      for (std::size_t m = 0; m < type.members.size(); ++m) {
        const OwnedMember& member = type.members[m];
        members_[t].push_back({member.name, member.id, member.kind, params_[t][m],
                               member.helpString, member.helpContext});
      }
      for (const OwnedImpl& impl : type.implemented)
        impls_[t].push_back({ViewOf(impl.type), impl.flags});
      // types_ may reallocate while it grows; that does no harm, because nothing holds a span over
      // it until desc_ is assigned after the loop.
      types_.push_back({.kind = type.kind,
                        .name = type.name,
                        .guid = type.guid,
                        .flags = type.flags,
                        .helpString = type.helpString,
                        .helpContext = type.helpContext,
                        .constants = constants_[t],
                        .base = ViewOf(type.base),
                        .baseSlots = type.baseSlots,
                        .members = members_[t],
                        .implemented = impls_[t]});
    }
    desc_ = {model_.library, imports_, types_};
  }

  OwnedModel model_;
  std::vector<KdImportDesc> imports_;
  std::vector<std::vector<KdConstDesc>> constants_;
  std::vector<std::vector<std::vector<KdParamDesc>>> params_;
  std::vector<std::vector<KdMemberDesc>> members_;
  std::vector<std::vector<KdImplDesc>> impls_;
  std::vector<KdTypeDesc> types_;
  KdTypeLibDesc desc_{};
};

OwnedRef CopyRef(const KdTypeRef& ref) { return {std::u16string(ref.name), ref.guid, ref.import}; }

// Copies every string of the type into owned storage, along with its constants, its members with
// their parameters and its implemented types. Scalars are copied as they are.
OwnedType CopyType(const KdTypeDesc& type) {
  OwnedType owned;
  owned.kind = type.kind;
  owned.name = type.name;
  owned.guid = type.guid;
  owned.flags = type.flags;
  owned.helpString = type.helpString;
  owned.helpContext = type.helpContext;
  owned.base = CopyRef(type.base);
  owned.baseSlots = type.baseSlots;
  for (const KdConstDesc& constant : type.constants)
    owned.constants.push_back({std::u16string(constant.name), constant.value});
  for (const KdMemberDesc& member : type.members) {
    OwnedMember& copy = owned.members.emplace_back();
    copy.name = member.name;
    copy.id = member.id;
    copy.kind = member.kind;
    copy.helpString = member.helpString;
    copy.helpContext = member.helpContext;
    for (const KdParamDesc& param : member.params)
      copy.params.push_back(
          {std::u16string(param.name), param.dir, param.type.vt, param.type.pointers, CopyRef(param.type.ref)});
  }
  for (const KdImplDesc& impl : type.implemented) owned.implemented.push_back({CopyRef(impl.type), impl.flags});
  return owned;
}

}  // namespace

std::unique_ptr<DescriptionSource> OwnedDescription(OwnedModel model) {
  return std::make_unique<OwnedSource>(std::move(model));
}

OwnedModel CopyDescription(const KdTypeLibDesc& desc) {
  OwnedModel model;
  model.library = desc.library;
  model.libraryText[0] = desc.library.name;
  model.libraryText[1] = desc.library.helpString;
  model.libraryText[2] = desc.library.helpFile;
  for (const KdImportDesc& import : desc.imports)
    model.imports.push_back({std::u16string(import.file), import.libid, import.major, import.minor});
  for (const KdTypeDesc& type : desc.types) model.types.push_back(CopyType(type));
  return model;
}

}  // namespace kd::typelib
