#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <openorvane/geometry/bounding_box.hpp>
#include <openorvane/mesh/triangulated_surface.hpp>
#include <openorvane/model/brep.hpp>

#include <simplex/metric/metric.hpp>

namespace orvane
{
    namespace test
    {
        /// Input surfaces of a geological scene, already conformal (they share
        /// their vertices along every contact), with the box and the target
        /// edge length to mesh them at.
        struct GeologicalScene
        {
            std::string name;
            std::vector< std::unique_ptr< TriangulatedSurface< 3 > > > surfaces;
            BoundingBox< 3 > box;
            double metric{ 0 };
        };

        /// One fault of a faulted horizon. Lengths are in units of the
        /// metric L. The fault is x = position + (t - base(y)) / tan(dip) +
        /// wave(y) in its own height t; the horizon piece on its low-x side
        /// ends on it at t = base(y) + offset, the piece on its high-x side
        /// at t = base(y) + offset - throw_, so that the fault carries a
        /// ribbon `throw_` high between the two cut-off lines.
        struct FaultLayout
        {
            double position{ 4 };
            double dip_degrees{ 60 };
            double throw_{ 0.1 };
            double wave_amplitude{ 0 };
            double wave_length{ 2 };
            double wave_phase{ 0 };
        };

        /// A corrugated horizon base(y) = amplitude sin(2 pi y / length +
        /// phase) over [0, width] x [0, depth] (units of L), cut by faults of
        /// increasing position that do not meet one another.
        struct FaultedHorizonLayout
        {
            double metric{ 100 };
            double width{ 8 };
            double depth{ 4 };
            double amplitude{ 0.1 };
            double length{ 2 };
            double phase{ 0 };
            /// Input resolution: input edges about metric / resolution long.
            double resolution{ 4 };
            std::vector< FaultLayout > faults;
        };

        /// The horizon pieces and the faults of the layout.
        GeologicalScene faulted_horizon( const FaultedHorizonLayout& layout );

        /// A fault carrying a ribbon `ribbon` high (model units) and 1.5 L
        /// long between a horizon's two cut-off lines, at L = metric.
        GeologicalScene narrow_ribbon_scene( double metric, double ribbon );

        /// A fault dipping `angle_degrees` from a horizon it cuts, the
        /// contact running into the model border where the two surfaces'
        /// borders meet at a shared vertex.
        GeologicalScene grazing_contact_scene( double metric, double angle_degrees );

        /// An erosion surface and a horizon sharing two lines 50 model units
        /// apart, the erosion dipping `thickness` below the horizon between
        /// them (a lens) and rising above it outside.
        GeologicalScene thin_lens_scene( double metric, double thickness );

        /// A seeded scene of the family: a corrugated horizon cut by one to
        /// three faults, with throws from 0.002 L to 2 L (narrow ribbons)
        /// and dips down to 1 degree (grazing contacts), L = metric.
        GeologicalScene ribbon_family_scene( std::uint32_t seed, double metric );

        /// Defects of a model's surfaces once merged at 1e-6: pairs of
        /// triangles of different surfaces (or of one surface) that cross or
        /// touch beyond their shared vertices, and triangles that two
        /// surfaces both hold or that the merge collapses.
        struct SurfaceDefects
        {
            index_t nb_crossing_pairs{ 0 };
            index_t nb_duplicated_triangles{ 0 };
            index_t nb_collapsed_triangles{ 0 };

            index_t total() const
            {
                return nb_crossing_pairs + nb_duplicated_triangles + nb_collapsed_triangles;
            }
        };

        SurfaceDefects surface_defects( const BRep& model );

        /// Shape figures of a model's surface triangles against the target
        /// edge length L, for the sweeps' summaries.
        struct SurfaceQuality
        {
            index_t nb_triangles{ 0 };
            /// Sum over the triangles of 2 r / R (1 for an equilateral one).
            double radius_ratio_sum{ 0 };
            index_t nb_edges{ 0 };
            /// Edges (counted once per triangle side) in [L / sqrt 2, L sqrt 2].
            index_t nb_edges_in_range{ 0 };
            /// Smallest triangle angle, degrees.
            double min_angle{ 180 };
            /// Edges in [m / sqrt 2, m sqrt 2], m the size field's value at
            /// the edge's middle: where the field is graded below L around
            /// short lines, this tells whether the remesher met it. Equal to
            /// nb_edges_in_range when no size field is given.
            index_t nb_edges_in_field_range{ 0 };
            /// Triangles with a vertex on a line, whose shape the lines'
            /// own turns and lengths may force, and their 2 r / R sum.
            index_t nb_line_triangles{ 0 };
            double line_radius_ratio_sum{ 0 };
            /// Smallest angle of the other triangles, degrees.
            double min_angle_off_lines{ 180 };

            void add( const SurfaceQuality& other );
        };

        SurfaceQuality surface_quality( const BRep& model, double metric );

        /// The same, edges also measured against the size field the model
        /// was remeshed to.
        SurfaceQuality surface_quality(
            const BRep& model, double metric, const Metric< 3 >& field );

        /// The same for loose meshes (an input scene, say).
        SurfaceDefects surface_defects( const std::vector< const SurfaceMesh< 3 >* >& meshes );

        /// The scene's surfaces as a list for surface_defects.
        std::vector< const SurfaceMesh< 3 >* > scene_meshes( const GeologicalScene& scene );
    } // namespace test
} // namespace orvane
