#pragma once

// Quality figures of a remeshed model for the quality report: element
// shapes, edge lengths against the target, and how far the output strays
// from the input surfaces. These are measurements, not decisions: plain
// floating-point arithmetic is what they need.

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <numbers>
#include <utility>
#include <vector>

#include <absl/container/flat_hash_set.h>

#include <openorvane/geometry/aabb.hpp>
#include <openorvane/geometry/basic_objects.hpp>
#include <openorvane/geometry/point.hpp>
#include <openorvane/mesh/edged_curve.hpp>
#include <openorvane/mesh/surface_aabb.hpp>
#include <openorvane/mesh/triangulated_surface.hpp>
#include <openorvane/model/brep.hpp>

namespace orvane
{
    namespace bench
    {
        struct MeshQuality
        {
            index_t nb_triangles{ 0 };
            /// Smallest triangle angle, in degrees.
            double min_angle{ 180. };
            /// Mean of 2 r / R over the triangles (1 for equilateral ones).
            double mean_radius_ratio{ 0 };
            /// Edges of the model, each counted once: the line edges and the
            /// inner edges of the surfaces.
            index_t nb_edges{ 0 };
            /// Of those, the edges within [L / sqrt 2, L sqrt 2].
            index_t nb_edges_in_band{ 0 };
            /// Smallest angle by cause, in degrees: at a vertex where two
            /// line edges of the model meet (the input's lines make that
            /// angle); any other angle of a triangle with a corner on a line
            /// (where the remeshed lines put their vertices bounds its
            /// shape: a short line edge, say); and the angles of triangles
            /// away from the lines, which relaxation is free to widen.
            double min_angle_between_lines{ 180. };
            double min_angle_at_lines{ 180. };
            double min_angle_inside{ 180. };
            /// Largest distance from the output surfaces to the input: from
            /// every output vertex and from the midpoints of its triangles'
            /// edges and its triangles' centres.
            double max_output_to_input{ 0 };
            /// Largest distance from an input vertex to the output surfaces:
            /// where the output cuts off a cap or a crest of the input.
            double max_input_to_output{ 0 };
            /// The larger of the two.
            double max_distance_to_input{ 0 };
            /// Unique vertices whose component mesh vertices do not all sit
            /// at exactly the same coordinates.
            index_t nb_position_mismatches{ 0 };
        };

        inline const Point< 3 >& component_vertex_point(
            const BRep& model, const ComponentMeshVertex& vertex )
        {
            const auto& type = vertex.component_id.type();
            const auto& id = vertex.component_id.id();
            if( type == Corner< 3 >::component_type_static() )
            {
                return model.corner( id ).mesh().point( vertex.vertex );
            }
            if( type == Line< 3 >::component_type_static() )
            {
                return model.line( id ).mesh().point( vertex.vertex );
            }
            if( type == Surface< 3 >::component_type_static() )
            {
                return model.surface( id ).mesh().point( vertex.vertex );
            }
            return model.block( id ).mesh().point( vertex.vertex );
        }

        inline index_t count_position_mismatches( const BRep& model )
        {
            index_t count{ 0 };
            for( index_t unique = 0; unique < model.nb_unique_vertices(); unique++ )
            {
                const auto& copies = model.component_mesh_vertices( unique );
                for( std::size_t c = 1; c < copies.size(); c++ )
                {
                    if( !( component_vertex_point( model, copies[c] )
                             == component_vertex_point( model, copies[0] ) ) )
                    {
                        count++;
                        break;
                    }
                }
            }
            return count;
        }

        /// 2 r / R of a triangle: 1 for an equilateral triangle, 0 for a flat
        /// one.
        inline double radius_ratio( const Triangle< 3 >& triangle )
        {
            const auto& p = triangle.vertices();
            const auto a = Vector3D{ p[1], p[2] }.length();
            const auto b = Vector3D{ p[2], p[0] }.length();
            const auto c = Vector3D{ p[0], p[1] }.length();
            const auto twice_area =
                Vector3D{ p[0], p[1] }.cross( Vector3D{ p[0], p[2] } ).length();
            const auto product = a * b * c * ( a + b + c );
            return product > 1e-30 ? 4. * twice_area * twice_area / product : 0.;
        }

        /// The angle of a triangle at its corner v, in degrees.
        inline double corner_angle_degrees( const Triangle< 3 >& triangle, index_t v )
        {
            const auto& p = triangle.vertices();
            const Vector3D u{ p[v], p[( v + 1 ) % 3] };
            const Vector3D w{ p[v], p[( v + 2 ) % 3] };
            return std::atan2( u.cross( w ).length(), u.dot( w ) ) * 180. / std::numbers::pi;
        }

        /// Smallest angle of a triangle, in degrees.
        inline double min_angle_degrees( const Triangle< 3 >& triangle )
        {
            double smallest{ 180. };
            for( const index_t v : { 0, 1, 2 } )
            {
                smallest = std::min( smallest, corner_angle_degrees( triangle, v ) );
            }
            return smallest;
        }

        /// Surfaces with a tree over each, for distance queries.
        class InputDistance
        {
        public:
            explicit InputDistance(
                const std::vector< std::unique_ptr< TriangulatedSurface< 3 > > >& surfaces )
            {
                for( const auto& surface : surfaces )
                {
                    surfaces_.push_back( surface.get() );
                    trees_.push_back( create_aabb_tree( *surface ) );
                }
            }

            /// The surfaces of a model.
            explicit InputDistance( const BRep& model )
            {
                for( const auto& surface : model.surfaces() )
                {
                    const auto& mesh =
                        dynamic_cast< const TriangulatedSurface< 3 >& >( surface.mesh() );
                    surfaces_.push_back( &mesh );
                    trees_.push_back( create_aabb_tree( mesh ) );
                }
            }

            double operator()( const Point< 3 >& point ) const
            {
                double best{ std::numeric_limits< double >::max() };
                for( std::size_t s = 0; s < surfaces_.size(); s++ )
                {
                    const DistanceToTriangle< 3 > distance{ *surfaces_[s] };
                    best = detail::closest_element( trees_[s], point, distance, NO_ID, best )
                               .second;
                }
                return best;
            }

        private:
            std::vector< const TriangulatedSurface< 3 >* > surfaces_;
            std::vector< AABBTree< 3 > > trees_;
        };

        inline MeshQuality measure_quality( const BRep& model,
            double metric,
            const std::vector< std::unique_ptr< TriangulatedSurface< 3 > > >& input )
        {
            MeshQuality quality;
            const InputDistance distance_to_input{ input };
            const InputDistance distance_to_output{ model };
            const auto on_lines = [&model]( index_t unique ) {
                return unique != NO_ID
                       && ( model.has_component_mesh_vertices(
                                unique, Line< 3 >::component_type_static() )
                            || model.has_component_mesh_vertices(
                                unique, Corner< 3 >::component_type_static() ) );
            };
            // Line edges as pairs of unique vertices, smaller first.
            absl::flat_hash_set< std::pair< index_t, index_t > > line_edges;
            for( const auto& line : model.lines() )
            {
                const auto& mesh = line.mesh();
                for( index_t e = 0; e < mesh.nb_edges(); e++ )
                {
                    const auto a = model.unique_vertex(
                        { line.component_id(), mesh.edge_vertex( { e, 0 } ) } );
                    const auto b = model.unique_vertex(
                        { line.component_id(), mesh.edge_vertex( { e, 1 } ) } );
                    line_edges.emplace( std::min( a, b ), std::max( a, b ) );
                }
            }
            const auto is_line_edge = [&line_edges]( index_t a, index_t b ) {
                return a != NO_ID && b != NO_ID
                       && line_edges.contains( { std::min( a, b ), std::max( a, b ) } );
            };
            const auto to_input = [&]( const Point< 3 >& point ) {
                quality.max_output_to_input =
                    std::max( quality.max_output_to_input, distance_to_input( point ) );
            };
            const auto count_edge = [&quality, metric]( double length ) {
                quality.nb_edges++;
                if( length >= metric / std::numbers::sqrt2
                    && length <= metric * std::numbers::sqrt2 )
                {
                    quality.nb_edges_in_band++;
                }
            };
            double radius_ratio_sum{ 0 };
            for( const auto& surface : model.surfaces() )
            {
                const auto& mesh = dynamic_cast< const TriangulatedSurface< 3 >& >( surface.mesh() );
                for( index_t p = 0; p < mesh.nb_polygons(); p++ )
                {
                    const auto triangle = mesh.triangle( p );
                    quality.nb_triangles++;
                    radius_ratio_sum += radius_ratio( triangle );
                    quality.min_angle = std::min( quality.min_angle, min_angle_degrees( triangle ) );
                    std::array< index_t, 3 > uniques;
                    for( const local_index_t v : { 0, 1, 2 } )
                    {
                        uniques[v] = model.unique_vertex(
                            { surface.component_id(), mesh.polygon_vertex( { p, v } ) } );
                    }
                    const auto& corners = triangle.vertices();
                    to_input( ( corners[0] + corners[1] + corners[2] ) / 3. );
                    const auto touches_lines =
                        on_lines( uniques[0] ) || on_lines( uniques[1] ) || on_lines( uniques[2] );
                    for( const local_index_t v : { 0, 1, 2 } )
                    {
                        const auto angle = corner_angle_degrees( triangle, v );
                        auto& smallest =
                            !touches_lines ? quality.min_angle_inside
                            : is_line_edge( uniques[v], uniques[( v + 1 ) % 3] )
                                    && is_line_edge( uniques[v], uniques[( v + 2 ) % 3] )
                                ? quality.min_angle_between_lines
                                : quality.min_angle_at_lines;
                        smallest = std::min( smallest, angle );
                        to_input( ( corners[v] + corners[( v + 1 ) % 3] ) / 2. );
                    }
                    for( const local_index_t e : { 0, 1, 2 } )
                    {
                        // Border edges are line edges, counted with the
                        // lines.
                        const auto adjacent = mesh.polygon_adjacent( { p, e } );
                        if( adjacent && *adjacent > p )
                        {
                            count_edge( mesh.edge_length( { p, e } ) );
                        }
                    }
                }
                for( index_t v = 0; v < mesh.nb_vertices(); v++ )
                {
                    to_input( mesh.point( v ) );
                }
            }
            for( const auto& line : model.lines() )
            {
                const auto& mesh = line.mesh();
                for( index_t e = 0; e < mesh.nb_edges(); e++ )
                {
                    count_edge( mesh.edge_length( e ) );
                }
            }
            for( const auto& surface : input )
            {
                for( index_t v = 0; v < surface->nb_vertices(); v++ )
                {
                    quality.max_input_to_output = std::max(
                        quality.max_input_to_output, distance_to_output( surface->point( v ) ) );
                }
            }
            quality.max_distance_to_input =
                std::max( quality.max_output_to_input, quality.max_input_to_output );
            quality.nb_position_mismatches = count_position_mismatches( model );
            quality.mean_radius_ratio =
                quality.nb_triangles > 0
                    ? radius_ratio_sum / static_cast< double >( quality.nb_triangles )
                    : 0.;
            return quality;
        }
    } // namespace bench
} // namespace orvane
