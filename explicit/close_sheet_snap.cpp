#include <explicit/close_sheet_snap.hpp>

#include <algorithm>
#include <limits>
#include <optional>
#include <vector>

#include <absl/container/flat_hash_map.h>

#include <openorvane/geometry/aabb.hpp>
#include <openorvane/geometry/basic_objects.hpp>
#include <openorvane/geometry/bounding_box.hpp>
#include <openorvane/geometry/distance.hpp>
#include <openorvane/mesh/edged_curve.hpp>
#include <openorvane/mesh/edged_curve_aabb.hpp>
#include <openorvane/mesh/point_set.hpp>
#include <openorvane/mesh/surface_aabb.hpp>
#include <openorvane/mesh/triangulated_surface.hpp>
#include <openorvane/mesh/triangulated_surface_builder.hpp>
#include <openorvane/model/surface.hpp>

#include <explicit/conflict_graph.hpp>

namespace
{
    using namespace orvane;

    constexpr double SNAP = internal::CLOSE_SHEET_SNAP_DISTANCE;

    BoundingBox< 3 > box_around( const Point< 3 >& point, double margin )
    {
        BoundingBox< 3 > box;
        box.add_point( point );
        box.extends( margin );
        return box;
    }

    Triangle< 3 > triangle_of( const TriangulatedSurface< 3 >& surface, index_t polygon )
    {
        const auto vertices = surface.polygon_vertices( polygon );
        return Triangle< 3 >{ surface.point( vertices[0] ), surface.point( vertices[1] ),
            surface.point( vertices[2] ) };
    }

    /// The distance to a polygon and the polygon's closest point.
    struct Nearest
    {
        double distance{ std::numeric_limits< double >::max() };
        Point< 3 > point;
    };

    /// Trees over the polygons of every surface and the edges of every
    /// curve, made once before any vertex moves. A move shifts the boxes of
    /// the moved vertex's polygons by no more than SNAP, so the searches
    /// look twice that far around a point.
    class CloseSheetSnap
    {
    public:
        explicit CloseSheetSnap( const internal::ModelerMeshes& meshes ) : meshes_( meshes )
        {
            for( const auto* surface : meshes.surfaces )
            {
                surface_trees_.push_back( create_aabb_tree( *surface ) );
            }
            for( const auto* curve : meshes.curves )
            {
                curve_trees_.push_back( create_aabb_tree( *curve ) );
            }
        }

        /// The surface vertices to try, per surface and vertex: those of
        /// the graph's polygons, and those of other surfaces within SNAP of
        /// one of these polygons (a vertex hovering over a polygon of the
        /// graph while its own polygons conflict with nothing).
        std::vector< std::vector< bool > > candidates( const internal::ConflictGraph& graph ) const
        {
            absl::flat_hash_map< uuid, index_t > surface_index;
            std::vector< std::vector< bool > > result;
            for( index_t s = 0; s < meshes_.surfaces.size(); s++ )
            {
                surface_index.emplace( meshes_.surfaces[s]->id(), s );
                result.emplace_back( meshes_.surfaces[s]->nb_vertices(), false );
            }
            for( index_t vertex = 0; vertex < graph.graph().nb_vertices(); vertex++ )
            {
                const auto& element = graph.element( vertex );
                if( element.component_id.type() != Surface< 3 >::component_type_static() )
                {
                    continue;
                }
                const auto found = surface_index.find( element.component_id.id() );
                if( found == surface_index.end() )
                {
                    continue;
                }
                const auto s = found->second;
                const auto& surface = *meshes_.surfaces[s];
                if( element.element >= surface.nb_polygons() )
                {
                    continue;
                }
                const auto triangle = triangle_of( surface, element.element );
                for( const auto v : surface.polygon_vertices( element.element ) )
                {
                    result[s][v] = true;
                }
                auto box = triangle.bounding_box();
                box.extends( SNAP );
                visit_other_polygons( s, box, [&]( index_t other, index_t polygon ) {
                    const auto& near = *meshes_.surfaces[other];
                    for( const auto v : near.polygon_vertices( polygon ) )
                    {
                        if( !result[other][v]
                            && std::get< 0 >( point_triangle_distance( near.point( v ), triangle ) )
                                   <= SNAP )
                        {
                            result[other][v] = true;
                        }
                    }
                } );
            }
            return result;
        }

        /// The nearest polygon of a surface other than `own` among those
        /// within SNAP of the point (farther ones may or may not be seen).
        Nearest nearest_other_polygon( index_t own, const Point< 3 >& point ) const
        {
            Nearest nearest;
            visit_other_polygons(
                own, box_around( point, 2 * SNAP ), [&]( index_t other, index_t polygon ) {
                    const auto [distance, closest] = point_triangle_distance(
                        point, triangle_of( *meshes_.surfaces[other], polygon ) );
                    if( distance < nearest.distance )
                    {
                        nearest.distance = distance;
                        nearest.point = closest;
                    }
                } );
            return nearest;
        }

        /// Whether the point is within 1e-6 of a curve edge or of a point of
        /// a point set.
        bool meets_curve_or_point( const Point< 3 >& point ) const
        {
            const auto box = box_around( point, 2 * GLOBAL_EPSILON );
            for( index_t c = 0; c < meshes_.curves.size(); c++ )
            {
                const auto& curve = *meshes_.curves[c];
                if( curve_trees_[c].visit_boxes_intersecting_box( box, [&]( index_t edge ) {
                        return std::get< 0 >(
                                   point_segment_distance( point, curve.segment( edge ) ) )
                               <= GLOBAL_EPSILON;
                    } ) )
                {
                    return true;
                }
            }
            for( const auto* points : meshes_.point_sets )
            {
                for( index_t v = 0; v < points->nb_vertices(); v++ )
                {
                    if( point_point_distance( point, points->point( v ) ) <= GLOBAL_EPSILON )
                    {
                        return true;
                    }
                }
            }
            return false;
        }

    private:
        /// Calls visit( surface index, polygon ) for every polygon of a
        /// surface other than `own` whose box meets `box`.
        template < typename Visit >
        void visit_other_polygons( index_t own, const BoundingBox< 3 >& box, const Visit& visit ) const
        {
            for( index_t other = 0; other < meshes_.surfaces.size(); other++ )
            {
                if( other == own )
                {
                    continue;
                }
                surface_trees_[other].visit_boxes_intersecting_box( box, [&]( index_t polygon ) {
                    visit( other, polygon );
                    return false;
                } );
            }
        }

        const internal::ModelerMeshes& meshes_;
        std::vector< AABBTree< 3 > > surface_trees_;
        std::vector< AABBTree< 3 > > curve_trees_;
    };
} // namespace

namespace orvane
{
    namespace internal
    {
        index_t snap_close_sheets( const ModelerMeshes& meshes, const ConflictGraph& graph )
        {
            const CloseSheetSnap snap{ meshes };
            const auto candidates = snap.candidates( graph );
            index_t nb_moved{ 0 };
            for( index_t s = 0; s < meshes.surfaces.size(); s++ )
            {
                auto& surface = *meshes.surfaces[s];
                std::unique_ptr< TriangulatedSurfaceBuilder< 3 > > builder;
                for( index_t v = 0; v < candidates[s].size(); v++ )
                {
                    if( !candidates[s][v] )
                    {
                        continue;
                    }
                    const auto point = surface.point( v );
                    const auto nearest = snap.nearest_other_polygon( s, point );
                    if( nearest.distance <= GLOBAL_EPSILON || nearest.distance > SNAP
                        || snap.meets_curve_or_point( point ) )
                    {
                        continue;
                    }
                    if( !builder )
                    {
                        builder = TriangulatedSurfaceBuilder< 3 >::create( surface );
                    }
                    builder->set_point( v, nearest.point );
                    nb_moved++;
                }
            }
            return nb_moved;
        }
    } // namespace internal
} // namespace orvane
