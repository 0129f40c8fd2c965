#pragma once

#include <memory>
#include <tuple>

#include <openorvane/basic/mapping.hpp>
#include <openorvane/geometry/bounding_box.hpp>
#include <openorvane/model/brep.hpp>

#include <facade/export.hpp>

namespace orvane
{
    template < index_t dimension >
    class TriangulatedSurface;
} // namespace orvane

namespace orvane_tamsel
{
    /// The settings of one meshing run.
    struct ORVANE_TAMSEL_API MesherOptions
    {
        explicit MesherOptions( double metric_value );
        MesherOptions( const MesherOptions& other );
        MesherOptions( MesherOptions&& other ) noexcept;
        MesherOptions& operator=( const MesherOptions& other );
        MesherOptions& operator=( MesherOptions&& other ) noexcept;

        /// Feature angle in degrees: surfaces are split along the edges
        /// where they bend more sharply than this.
        double angle{ 120.0 };
        /// Target edge length of the output meshes.
        double metric;
    };

    using MesherResult = std::tuple< orvane::BRep,
        orvane::ModelMapping< orvane::GenericMapping< orvane::uuid, orvane::uuid > > >;

    /// The largest output a run takes on, in triangles. Before any stage the
    /// output size is estimated, surface by surface, as twice the surface's
    /// area over the area of an equilateral triangle whose sides have the
    /// metric's length (at least one triangle per surface); a run whose
    /// estimate exceeds this bound is refused.
    inline constexpr double MAX_ESTIMATED_TRIANGLES = 1e8;

    /// Holds the input surfaces of a region and meshes them in one call:
    /// explicit modeling (making them conformal), model building with the
    /// feature-angle split, the metric set-up and the remeshing of every
    /// component. The library must have been initialised first
    /// (OrvaneTamselLibrary::initialize()).
    ///
    /// No input is dropped in silence: every added surface with triangles
    /// leads to at least one surface of the returned model, or the run
    /// fails with a message naming it. A surface without triangles is left
    /// out of the model and of the mapping, with a warning to the Logger.
    ///
    /// Failures are OpenOrvaneException or a type derived from it, all
    /// exported by this library. Where a stage fails on an input surface,
    /// the message is the stage's own followed by the input surfaces
    /// involved ("Surface "name" (uuid)") and a point near the failure; the
    /// stage's exception is kept nested (std::rethrow_if_nested).
    ///
    /// The result depends only on the options and on the added surfaces:
    /// their geometry and the order in which they were added. It is the
    /// same, to the last bit and in the same component order, whatever
    /// uuids the surfaces carry, whatever the number of threads of the pool
    /// the run is called from, and in any process. Only the uuids of the
    /// output components, drawn anew in every run, differ.
    class ORVANE_TAMSEL_API Mesher
    {
    public:
        class Impl;

        explicit Mesher( orvane::BoundingBox< 3 > box );
        ~Mesher();

        /// Stores a copy of the surface, which the caller may then destroy.
        /// Throws OpenOrvaneException, storing nothing, when a surface with
        /// the same uuid is already stored, when the surface has a
        /// non-finite coordinate or a triangle with repeated vertices, or
        /// when every triangle of the surface is flat (its smallest height
        /// at most 1e-6): no stage can mesh such a surface.
        void add_surface( const orvane::TriangulatedSurface< 3 >& surface );

        /// The remeshed model and, under "Surface", the mapping from the uuid
        /// of every added surface with triangles to the surfaces of the model
        /// made from it. Works on copies of the stored surfaces: a failed run
        /// leaves them as added, and a second run starts from them again.
        ///
        /// Refused before any stage, with OpenOrvaneException: a metric that
        /// is not a finite number above 1e-6, an angle outside [0, 180], and
        /// a run whose estimated output exceeds MAX_ESTIMATED_TRIANGLES (the
        /// message gives the estimate). Refused after the stages: a run that
        /// made no output surface from some input surface with triangles.
        /// When explicit modeling cannot make the surfaces conformal it
        /// throws orvane::BRepExplicitModelerRemainingException, which
        /// carries the model as it stood and the elements still invalid.
        ///
        /// The returned surfaces never cross: the output is checked, and
        /// when two surfaces cross or touch beyond their shared vertices (as
        /// where surfaces much closer than the metric are remeshed), the run
        /// is made again from the stored surfaces with the line and surface
        /// repairs and without relaxation. If crossings remain, or the
        /// repairs fail, it throws OpenOrvaneException "[Mesher::
        /// build_and_mesh] The remeshed surfaces cross: " naming two
        /// crossing surfaces (with their input surfaces) and a point.
        MesherResult build_and_mesh( const MesherOptions& options );

    private:
        std::unique_ptr< Impl > impl_;
    };
} // namespace orvane_tamsel
