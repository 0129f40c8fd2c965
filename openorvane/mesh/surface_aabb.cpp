#include <openorvane/mesh/surface_aabb.hpp>

#include <tuple>
#include <vector>

#include <openorvane/geometry/distance.hpp>
#include <openorvane/mesh/triangulated_surface.hpp>

namespace orvane
{
    template < index_t dimension >
    AABBTree< dimension > create_aabb_tree( const SurfaceMesh< dimension >& mesh )
    {
        // The boxes are made as the tree asks for them, on the pool, which
        // matters for the large merged surfaces of the conflict search; no
        // list of every box stands beside the tree while it is built.
        return AABBTree< dimension >{ mesh.nb_polygons(), [&mesh]( index_t p ) {
                                         BoundingBox< dimension > box;
                                         for( const auto vertex : mesh.polygon_vertices( p ) )
                                         {
                                             box.add_point( mesh.point( vertex ) );
                                         }
                                         return box;
                                     } };
    }

    template < index_t dimension >
    double DistanceToTriangle< dimension >::operator()(
        const Point< dimension >& query, index_t triangle_id ) const
    {
        return std::get< 0 >(
            point_triangle_distance( query, surface_.triangle( triangle_id ) ) );
    }

    template AABBTree< 2 > create_aabb_tree( const SurfaceMesh< 2 >& );
    template AABBTree< 3 > create_aabb_tree( const SurfaceMesh< 3 >& );
    template class DistanceToTriangle< 2 >;
    template class DistanceToTriangle< 3 >;
} // namespace orvane
